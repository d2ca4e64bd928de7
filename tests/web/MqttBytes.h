#pragma once
// MQTT 3.1.1 written and read by hand, byte by byte, for tests and benchmarks that put a real
// broker's bytes through the relay: the packets a member sends (CONNECT, SUBSCRIBE, PUBLISH,
// PINGREQ, DISCONNECT) and a stream that takes whole packets off what the broker sends back.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace bosstimer::test {

enum TMqttType : quint8 {
    MqttConnect = 1,
    MqttConnack = 2,
    MqttPublish = 3,
    MqttPuback = 4,
    MqttSubscribe = 8,
    MqttSuback = 9,
    MqttPingreq = 12,
    MqttPingresp = 13,
    MqttDisconnect = 14,
};

inline QByteArray MqttString(const QByteArray& text) {
    QByteArray out;
    out.append(static_cast<char>(text.size() >> 8)).append(static_cast<char>(text.size() & 0xff));
    return out + text;
}

// A fixed header (type and flags, the remaining length as MQTT encodes it) before body.
inline QByteArray MqttPacket(quint8 type, quint8 flags, const QByteArray& body) {
    QByteArray out(1, static_cast<char>(type << 4 | flags));
    qsizetype length = body.size();
    do {
        quint8 digit = static_cast<quint8>(length % 128);
        length /= 128;
        if (length > 0) digit |= 0x80;
        out.append(static_cast<char>(digit));
    } while (length > 0);
    return out + body;
}

struct TMqttWill {
    QByteArray Topic;
    QByteArray Payload;
};

// CONNECT with a clean session; user and password when user is not empty.
inline QByteArray MqttConnectPacket(const QByteArray& clientId, const QByteArray& user,
                                    const QByteArray& password, quint16 keepAlive = 60,
                                    const std::optional<TMqttWill>& will = std::nullopt) {
    quint8 flags = 0x02;  // clean session
    if (will) flags |= 0x04;
    if (!user.isEmpty()) flags |= 0x80 | 0x40;
    QByteArray body = MqttString("MQTT");
    body.append(char(4)).append(static_cast<char>(flags));
    body.append(static_cast<char>(keepAlive >> 8)).append(static_cast<char>(keepAlive & 0xff));
    body += MqttString(clientId);
    if (will) body += MqttString(will->Topic) + MqttString(will->Payload);
    if (!user.isEmpty()) body += MqttString(user) + MqttString(password);
    return MqttPacket(MqttConnect, 0, body);
}

inline QByteArray MqttSubscribePacket(quint16 id, const QByteArray& filter, quint8 qos) {
    QByteArray body;
    body.append(static_cast<char>(id >> 8)).append(static_cast<char>(id & 0xff));
    body += MqttString(filter);
    body.append(static_cast<char>(qos));
    return MqttPacket(MqttSubscribe, 0x02, body);
}

// PUBLISH at QoS 0 (id unused) or QoS 1.
inline QByteArray MqttPublishPacket(const QByteArray& topic, const QByteArray& payload,
                                    quint8 qos = 0, quint16 id = 0, bool retain = false) {
    QByteArray body = MqttString(topic);
    if (qos > 0) body.append(static_cast<char>(id >> 8)).append(static_cast<char>(id & 0xff));
    body += payload;
    return MqttPacket(MqttPublish, static_cast<quint8>(qos << 1 | (retain ? 1 : 0)), body);
}

inline QByteArray MqttPingPacket() {
    return MqttPacket(MqttPingreq, 0, {});
}
inline QByteArray MqttDisconnectPacket() {
    return MqttPacket(MqttDisconnect, 0, {});
}

struct TMqttPacket {
    quint8 Type = 0;
    quint8 Flags = 0;
    QByteArray Bytes;  // the whole packet, fixed header included
    QByteArray Body;   // after the fixed header

    // A PUBLISH's topic and payload.
    QByteArray Topic() const {
        if (Body.size() < 2) return {};
        const int length = (quint8(Body[0]) << 8) | quint8(Body[1]);
        return Body.mid(2, length);
    }
    QByteArray Payload() const {
        if (Body.size() < 2) return {};
        const int length = (quint8(Body[0]) << 8) | quint8(Body[1]);
        const int qos = (Flags >> 1) & 3;
        return Body.mid(2 + length + (qos > 0 ? 2 : 0));
    }
};

// Whole packets taken off the front of a byte stream, however it was cut.
class TMqttStream {
public:
    void Add(const QByteArray& bytes) { FBuffer += bytes; }

    std::optional<TMqttPacket> Next() {
        qsizetype length = 0;
        int shift = 0;
        qsizetype at = 1;
        for (;; ++at) {
            if (at >= FBuffer.size() || at > 4) return std::nullopt;
            const quint8 digit = static_cast<quint8>(FBuffer[at]);
            length += static_cast<qsizetype>(digit & 0x7f) << shift;
            shift += 7;
            if (!(digit & 0x80)) break;
        }
        const qsizetype total = at + 1 + length;
        if (FBuffer.size() < total) return std::nullopt;
        TMqttPacket packet;
        packet.Type = static_cast<quint8>(FBuffer[0]) >> 4;
        packet.Flags = static_cast<quint8>(FBuffer[0]) & 0x0f;
        packet.Bytes = FBuffer.left(total);
        packet.Body = FBuffer.mid(at + 1, length);
        FBuffer.remove(0, total);
        return packet;
    }

    // Every whole packet there is now.
    QList<TMqttPacket> All() {
        QList<TMqttPacket> packets;
        while (auto packet = Next()) packets.append(*packet);
        return packets;
    }

private:
    QByteArray FBuffer;
};

}  // namespace bosstimer::test
