// Attacks the boss list a clan room member takes from the broker: the payload of a shared list
// and the topic it came under. Beside the sanitizers it checks the promises: whatever the parser
// accepts is within the bounds, encodes back to a payload it accepts as the same, folds to the
// same room list in any order, and goes into a settings file in a legacy encoding that then
// reads back as exactly that list (nothing the room sends can make a member's file unreadable).
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "ClanList.h"
#include "SettingsError.h"
#include "TakenList.h"

namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

void Expect(bool holds, const char* what) {
    if (!holds) Broken(what);
}

// A member's file: a legacy encoding, so that names it cannot hold go in as references.
const QByteArray Member =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<s>\n  <alarm lead=\"300\"/> <!-- c -->\n"
    "  <tabs>\n    <p caption=\"A\">\n      <b name=\"B\" x=\"1\" y=\"2\" deltatime=\"60\"/>\n"
    "    </p>\n  </tabs>\n</s>\n";

bosstimer::TBossList BossListOf(const bosstimer::TSharedList& list) {
    bosstimer::TBossList out;
    for (const bosstimer::TSharedTab& tab : list.Tabs) {
        bosstimer::TTabEntry entry{-1, tab.Caption.toStdString(), {}};
        for (const bosstimer::TSharedBoss& b : tab.Bosses)
            entry.Bosses.push_back(
                {-1, b.Name.toStdString(), b.X, b.Y, b.Period, b.Window, b.Lead});
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace bosstimer;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    auto parsed = ParseList(input);
    if (const auto* record = std::get_if<TSharedListRecord>(&parsed)) {
        Expect(input.size() <= MaxListBytes, "size cap");
        Expect(record->Author.isEmpty(), "the author comes from the topic only");
        Expect(!CheckList(record->List), "an accepted list is within every bound");
        const auto encoded = EncodeList(*record);
        Expect(std::holds_alternative<QByteArray>(encoded), "an accepted list can be sent");
        const auto again = ParseList(std::get<QByteArray>(encoded));
        Expect(std::holds_alternative<TSharedListRecord>(again) &&
                   std::get<TSharedListRecord>(again) == *record,
               "an accepted list survives its own encoding");

        TSharedListRecord other = *record;
        other.List.Lead = 7;
        const QString a = QStringLiteral("a");
        const QString b = QStringLiteral("b");
        TClanLists one;
        TClanLists two;
        one.Put(a, *record);
        one.Put(b, other);
        two.Put(b, other);
        two.Put(a, *record);
        Expect(*one.Newest() == *two.Newest(), "the room's list does not depend on order");

        const TBossList wanted = BossListOf(record->List);
        try {
            const TTakenList taken =
                TakeBossList(Member, wanted, record->List.Lead, QStringLiteral("fuzz.xml"));
            TBossList back = ReadBossList(taken.Bytes, QStringLiteral("fuzz.xml"));
            for (TTabEntry& tab : back) {
                tab.Original = -1;
                for (TBossEntry& boss : tab.Bosses) boss.Original = -1;
            }
            Expect(back == wanted, "a taken list reads back as itself");
        } catch (const TSettingsError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Broken("an accepted list goes into any member's file");
        }
    }

    const QString room = QStringLiteral("room");
    const QByteArray topic = "bosstimer/room/lists/" + input;
    if (auto author = ParseListTopic(room, topic)) {
        Expect(IsPlainName(*author), "plain author name from a topic");
        Expect(ListTopic(room, *author) == topic, "one topic per author");
    }
    return 0;
}
