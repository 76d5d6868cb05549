// Duplicate marks kept up to date from the change: after every kind of edit they equal
// a plain pass over every pair of entries.
#include "mainwindow/fr_playlist_dups.h"

#include "foundation/sv_utils_items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

// The marks a pass over every pair gives: the later of two entries with equal folded
// hashes and equal names ignoring case is marked with the earlier one, unless the
// earlier is a special item.
std::vector<bool> PairPass(const TPlaylist& AList)
{
    const int32_t n = AList.Count();
    std::vector<bool> dup(size_t(n), false);
    for (int32_t x = 0; x < n; ++x) {
        const QString& fx = AList[x]->FN;
        if (IsSpecialItem(fx))
            continue;
        for (int32_t y = x + 1; y < n; ++y) {
            const QString& fy = AList[y]->FN;
            if (TPlaylistDuplicateMarks::FoldedNameHash(fx) == TPlaylistDuplicateMarks::FoldedNameHash(fy) &&
                fx.compare(fy, Qt::CaseInsensitive) == 0)
                dup[size_t(x)] = dup[size_t(y)] = true;
        }
    }
    return dup;
}

std::vector<bool> Marks(const TPlaylist& AList)
{
    std::vector<bool> dup;
    for (int32_t i = 0; i < AList.Count(); ++i)
        dup.push_back(AList[i]->ItemFlags.testFlag(ifDuplicate));
    return dup;
}

QString Describe(const TPlaylist& AList)
{
    QStringList names;
    for (int32_t i = 0; i < AList.Count(); ++i)
        names << AList[i]->FN + (AList[i]->ItemFlags.testFlag(ifDuplicate) ? "*" : "");
    return names.join(" | ");
}

TPlaylistItem* Insert(TPlaylist& AList, const QString& AName, int32_t APos = -1)
{
    auto item = std::make_unique<TPlaylistItem>();
    item->FN = AName;
    return AList.InsertItem(std::move(item), APos < 0 ? AList.Count() : APos);
}

} // namespace

TEST(PlaylistDuplicateMarks, FollowEveryKindOfEdit)
{
    using TEdit = std::function<void(TPlaylist&)>;
    const struct
    {
        const char* Name;
        TEdit Edit;
    } steps[] = {
        {"empty", [](TPlaylist&) {}},
        {"one item", [](TPlaylist& l) { Insert(l, "/m/a.mp3"); }},
        {"same name in another case", [](TPlaylist& l) { Insert(l, "/m/A.MP3"); }},
        {"insert at the top", [](TPlaylist& l) { Insert(l, "/m/b.mp3", 0); }},
        {"a new item of the same name in a freed one's place", [](TPlaylist& l) {
             const QString fn = l[1]->FN;
             l.DelTrack(1);
             Insert(l, fn, 1);
         }},
        {"the pair loses one", [](TPlaylist& l) { l.DelTrack(1); }},
        {"a new item where a freed one was", [](TPlaylist& l) { Insert(l, "/m/a.mp3", 1); }},
        {"non-ASCII folding", [](TPlaylist& l) {
             Insert(l, QString::fromUtf8("/m/Äpfel – Ωmega.mp3"));
             Insert(l, QString::fromUtf8("/m/äpfel – ωMEGA.mp3"), 0);
         }},
        {"letters beyond the basic plane", [](TPlaylist& l) {
             Insert(l, QString::fromUtf8("/m/\U00010400.mp3"));
             Insert(l, QString::fromUtf8("/m/\U00010428.mp3"));
         }},
        {"identical commands and URLs", [](TPlaylist& l) {
             Insert(l, "stop.command", 2);
             Insert(l, "STOP.COMMAND");
             Insert(l, "http://radio.example/live");
             Insert(l, "HTTP://radio.example/LIVE", 1);
         }},
        {"rename in place", [](TPlaylist& l) {
             for (int32_t i = 0; i < l.Count(); ++i)
                 if (l[i]->FN == "/m/a.mp3")
                     l[i]->FN[3] = u'z';
         }},
        {"rename to a duplicate", [](TPlaylist& l) { l[l.Count() - 1]->FN = "/m/B.mp3"; }},
        {"rename the partner away", [](TPlaylist& l) {
             for (int32_t i = 0; i < l.Count(); ++i)
                 if (l[i]->FN == "/m/b.mp3")
                     l[i]->FN = "/m/c.mp3";
         }},
        {"move", [](TPlaylist& l) { l.Move(0, l.Count() - 1); }},
        {"exchange", [](TPlaylist& l) { l.Exchange(1, l.Count() - 2); }},
        {"relocate", [](TPlaylist& l) { l.Relocate({2, 3}, 2); }},
        {"a clone pasted", [](TPlaylist& l) { l.InsertItem(l[1]->Clone(), 3); }},
        {"undo", [](TPlaylist& l) { l.Undo(); }},
        {"clear", [](TPlaylist& l) { l.ClearPlaylist(); }},
        {"refill", [](TPlaylist& l) {
             for (const char* n : {"/m/x.mp3", "/m/y.mp3", "/m/X.mp3", "/m/x.mp3"})
                 Insert(l, n);
         }},
        {"delete the first of three", [](TPlaylist& l) { l.DelTrack(0); }},
    };
    TPlaylist list;
    TPlaylistDuplicateMarks marks;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        list.AddUndo();
        step.Edit(list);
        marks.Mark(list);
        EXPECT_EQ(Marks(list), PairPass(list)) << Describe(list).toStdString();
    }
    marks.Clear(list);
    EXPECT_EQ(Marks(list), std::vector<bool>(size_t(list.Count()), false));
}

// A long seeded run of mixed edits over a small pool of names, so groups form, grow,
// shrink and move; every step is checked against the pair pass.
TEST(PlaylistDuplicateMarks, MatchThePairPassOverARandomRun)
{
    const QStringList pool{"/m/a.mp3", "/m/A.mp3", "/m/b.mp3", "/m/c.mp3", QString::fromUtf8("/m/é.mp3"),
                           QString::fromUtf8("/m/É.mp3"), "stop.command", "pause #5"};
    std::mt19937 rng(37);
    const auto pick = [&](int ABound) { return int(rng() % unsigned(ABound)); };
    TPlaylist list;
    TPlaylistDuplicateMarks marks;
    for (int step = 0; step < 2000; ++step) {
        const int n = list.Count();
        const int op = pick(9);
        if (n < 3 || op <= 2) {
            Insert(list, pool[pick(int(pool.size()))], pick(n + 1));
        } else if (op == 3) {
            list.DelTrack(pick(n));
        } else if (op == 4) {
            list.Move(pick(n), pick(n));
        } else if (op == 5) {
            list[pick(n)]->FN = pool[pick(int(pool.size()))];
        } else if (op == 6) {
            list.AddUndo();
            list.Exchange(pick(n), pick(n));
        } else if (op == 7) {
            list.Undo();
        } else if (n > 40) {
            list.DelTrack(0);
            list.DelTrack(list.Count() - 1);
        }
        marks.Mark(list);
        ASSERT_EQ(Marks(list), PairPass(list)) << "step " << step << ": " << Describe(list).toStdString();
    }
}

// Reorders of unchanged entries re-mark only the shared names' groups, whether the marks
// were told the order or found it; the marks still equal the pair pass, including a pair whose marks depend on which of
// the two comes first (a track-list entry "*1A" is special, its lower-case twin is not), and steps that look like a
// reorder but are not (a rename or a new item at the same count).
TEST(PlaylistDuplicateMarks, ReordersMarkAsThePairPass)
{
    const QStringList pool{"/m/a.mp3", "/m/A.mp3", "/m/b.mp3", "song*1A", "song*1a", "stop.command",
                           "STOP.COMMAND", QString::fromUtf8("/m/é.mp3"), QString::fromUtf8("/m/É.mp3")};
    std::mt19937 rng(38);
    const auto pick = [&](int ABound) { return int(rng() % unsigned(ABound)); };
    TPlaylist list;
    TPlaylistDuplicateMarks marks;
    for (int i = 0; i < 30; ++i)
        Insert(list, i < int(pool.size()) ? pool[i] : QStringLiteral("/m/u%1.mp3").arg(i));
    marks.Mark(list);
    ASSERT_EQ(Marks(list), PairPass(list));
    for (int step = 0; step < 600; ++step) {
        const int n = list.Count();
        std::vector<size_t> order(static_cast<size_t>(n));
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        const int op = pick(6);
        // The view tells the marks of its own reorders first; an order that is not the
        // list's (another length, or not a permutation) must not disturb them.
        const auto reorder = [&] {
            switch (pick(4)) {
            case 0:
                marks.Reordered(order);
                break;
            case 1: {
                std::vector<size_t> other(order);
                other.push_back(other.size());
                marks.Reordered(other);
                break;
            }
            case 2:
                marks.Reordered(std::vector<size_t>(order.size(), 0));
                break;
            default:
                break;
            }
            list.ApplyOrder(order);
        };
        if (op == 0) {
            std::shuffle(order.begin(), order.end(), rng);
            reorder();
        } else if (op == 1) {
            std::swap(order[size_t(pick(n))], order[size_t(pick(n))]); // at most two entries move
            reorder();
        } else if (op == 2) {
            list.Undo();
        } else if (op == 3) {
            std::shuffle(order.begin(), order.end(), rng);
            reorder();
            list[pick(n)]->FN = pool[pick(int(pool.size()))];
        } else if (op == 4) {
            const int at = pick(n);
            list.DelTrack(at);
            Insert(list, pool[pick(int(pool.size()))], pick(n));
        } else {
            list.SortList(0, pick(2) ? 1 : -1, [](int32_t, const TPlaylistItem* a, const TPlaylistItem* b) {
                return int32_t(a->FN.compare(b->FN));
            });
        }
        marks.Mark(list);
        ASSERT_EQ(Marks(list), PairPass(list)) << "step " << step << " op " << op << ": " << Describe(list).toStdString();
    }
}
