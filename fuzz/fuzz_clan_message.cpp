// Attacks what a clan room member takes from the broker: the event and presence payloads and
// the topic they came under. Beside the sanitizers it checks the parser's promises: whatever
// it accepts encodes back to a message it accepts as the same, and an accepted topic is the
// one spelling of its key.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "ClanProtocol.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

void Expect(bool holds, const char* what) {
    if (!holds) Broken(what);
}

constexpr std::int64_t Now = 1765800000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bosstimer;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    auto event = ParseEvent(input, Now);
    if (const auto* parsed = std::get_if<TClanEvent>(&event)) {
        Expect(input.size() <= MaxPayloadBytes, "size cap");
        Expect(IsPlainName(parsed->Player), "plain player name");
        Expect(parsed->ActionMs >= MinMomentMs && parsed->ActionMs <= Now + MaxFutureSkewMs,
               "action moment in bounds");
        auto again = ParseEvent(EncodeEvent(*parsed), Now);
        Expect(std::holds_alternative<TClanEvent>(again) && std::get<TClanEvent>(again) == *parsed,
               "an accepted event survives its own encoding");
    }

    auto presence = ParsePresence(input);
    if (const bool* online = std::get_if<bool>(&presence))
        Expect(ParsePresence(EncodePresence(*online)) == presence, "presence round trip");

    const QString room = QStringLiteral("room");
    const QByteArray topic = "bosstimer/room/bosses/" + input;
    if (auto key = ParseBossTopic(room, topic))
        Expect(BossTopic(room, *key) == topic, "one topic per key");
    const QByteArray playerTopic = "bosstimer/room/players/" + input;
    if (auto player = ParsePlayerTopic(room, playerTopic)) {
        Expect(IsPlainName(*player), "plain player name from a topic");
        Expect(PlayerTopic(room, *player) == playerTopic, "one topic per player");
    }
    if (auto decoded = DecodeLevel(input))
        Expect(EncodeLevel(*decoded) == input, "level round trip");
    return 0;
}
