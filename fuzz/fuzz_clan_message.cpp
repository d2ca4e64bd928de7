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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bosstimer;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    auto event = ParseEvent(input);
    if (const auto* parsed = std::get_if<TClanEvent>(&event)) {
        Expect(input.size() <= MaxPayloadBytes, "size cap");
        Expect(parsed->Author.isEmpty(), "the author comes from the topic only");
        Expect(parsed->ActionMs >= MinMomentMs && parsed->ActionMs <= MaxMomentMs,
               "action moment in bounds");
        Expect(parsed->KillMs <= parsed->ActionMs + MaxKillLeadMs, "no kill after its action");
        auto again = ParseEvent(EncodeEvent(*parsed));
        Expect(std::holds_alternative<TClanEvent>(again) && std::get<TClanEvent>(again) == *parsed,
               "an accepted event survives its own encoding");
        // A board folds the same records to the same winner in any order.
        TClanEvent other = *parsed;
        other.Author = QStringLiteral("b");
        TClanEvent mine = *parsed;
        mine.Author = QStringLiteral("a");
        TClanBoard one;
        TClanBoard two;
        const TClanKey key{"p", "n", 0};
        one.Put(key, mine);
        one.Put(key, other);
        two.Put(key, other);
        two.Put(key, mine);
        Expect(one.Winners() == two.Winners(), "the board does not depend on order");
    }

    auto presence = ParsePresence(input);
    if (const auto* online = std::get_if<TClanPresence>(&presence))
        Expect(ParsePresence(EncodePresence(*online)) == presence, "presence round trip");

    const QString room = QStringLiteral("room");
    const QByteArray topic = "bosstimer/room/bosses/" + input;
    if (auto id = ParseBossTopic(room, topic)) {
        Expect(IsPlainName(id->Author), "plain author name from a topic");
        Expect(BossTopic(room, id->Key, id->Author) == topic, "one topic per record");
    }
    const QByteArray playerTopic = "bosstimer/room/players/" + input;
    if (auto player = ParsePlayerTopic(room, playerTopic)) {
        Expect(IsPlainName(*player), "plain player name from a topic");
        Expect(PlayerTopic(room, *player) == playerTopic, "one topic per player");
    }
    if (auto decoded = DecodeLevel(input))
        Expect(EncodeLevel(*decoded) == input, "level round trip");
    return 0;
}
