// The description reader's fuzz seeds are what the description writer makes
// of the arena and of small levels using every statement.
#include "tests/platform/seed_files.h"
#include "tests/tools/level_generator/level_fixture.h"
#include "tools/level_generator/level_description.h"

namespace {

TEST(LevelFuzzSeeds, CommittedSeedsAreWhatTheWriterMakes) {
    const std::string every = leveltest::SmallText(
        "sector 8\nmaterial warn stripes e0b020 202020 1\nmaterial deck plates 7a8088 4a5058 2\n"
        "material wood planks a07840 5a4020 1.5\nmaterial lawn grass 4f7a34 6b8f3f 2\n"
        "floor lawn 4 -4 8 4\nwall stone -4 -4 8 -3.5 3\ndoorway 2 -4 3 -3.5 2\nplatform deck 5 0 8 4 2\n"
        "shaft 5 1 6 2\nbox warn 6 0.5 2 7 2.5 3\nprop wood -3 3 0.5 0.5 0.5 15\nmark start 0 0 -2\n");
    qfseeds::CheckOrWriteSeeds("level_description",
                               {{"arena.level", qflevel::FormatLevel(leveltest::Arena())},
                                {"small.level", qflevel::FormatLevel(leveltest::Parse(leveltest::SmallText()))},
                                {"every.level", qflevel::FormatLevel(leveltest::Parse(every))}});
}

}  // namespace
