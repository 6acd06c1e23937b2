// The Steam layer through the real runner: a game with a Steam app id, run by
// a copy of the runner in a test directory so the app id file and the library
// beside the executable are the test's own. The library is absent, or one of
// the test stand-ins (fixtures/steam).
#include "support/Support_Game.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace zktest;

namespace
{
// Puts the runner into the directory (a hard link, or a copy across file
// systems) and returns its path there.
std::string PlaceRunner(const TempDir& dir)
{
    // Call this once per directory. A second link would fail because the name is taken, and
    // copy_file refuses to copy a file onto itself when both names are links to it.
    std::string target = dir.Path() + "/zentravik";
    if (link(ZK_RUNNER_PATH, target.c_str()) != 0)
        std::filesystem::copy_file(ZK_RUNNER_PATH, target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

// Gives the fixture the name the runner looks for, whatever its own file name is. Call it before
// RunSteamGame; a failed copy throws, so a test cannot go on without its library unnoticed.
void PlaceLibrary(const TempDir& dir, const char* library)
{
    std::filesystem::copy_file(library, dir.Path() + "/libsteam_api.so",
                               std::filesystem::copy_options::overwrite_existing);
}

// Builds a one-room game whose single object runs create once, step in every step and async for
// Steam's answers. The counter n is raised before the step text, so that text sees n == 1 in the
// first step. The game ends in the step where n reaches steps, after the step text has run: with
// steps = 2 it runs for n = 1 and n = 2.
GameSource SteamGame(int appId, const std::string& create, const std::string& step = "",
                     const std::string& async = "", int steps = 2)
{
    ObjectSource o{"obj_steam",
                   false,
                   false,
                   true,
                   0,
                   -1,
                   {{0, 0, "n = 0; " + create},
                    {3, 0, "n += 1; " + step + " if (n == " + std::to_string(steps) + ") game_end();"},
                    {7, 69, async}}};
    GameSource g = OneRoomGame({o});
    g.steamAppId = appId;
    return g;
}

// Places the runner beside whatever library the test has put in the directory, then builds and
// runs the game there. The environment steers the fake library. The -steam switch is passed in
// every run, even with app id 0.
RunResult RunSteamGame(const TempDir& dir, const GameSource& game,
                       const std::map<std::string, std::string>& environment = {})
{
    RunOptions options;
    options.runner = PlaceRunner(dir);
    options.extraArgs = {"-steam"};
    options.environment = environment;
    return RunGameIn(dir, BuildGameOrFail(game), options);
}

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The search resumes one character after each hit, so overlapping hits count as well.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Every Steam function's "not available" answer, one line.
const char* const kNotAvailable =
    "show_debug_message(string(steam_initialised()) + ' ' + string(steam_get_achievement('a')) + ' '"
    " + string(steam_upload_score('b', 1)) + ' ' + string(steam_download_scores('b', 1, 2)) + ' ['"
    " + steam_get_persona_name() + steam_file_read('f') + '] ' + string(steam_is_user_logged_on()));";
} // namespace

TEST(SteamGame, WithoutAnAppIdSteamIsNeverTouched)
{
    TempDir dir;
    RunResult r = RunSteamGame(dir, SteamGame(0, kNotAvailable));
    ExpectCleanExit(r);
    // In order: not initialised, then -1 for the achievement, the upload and the download, two
    // empty texts between the brackets, and -1 for the logged-on question.
    EXPECT_EQ(r.output, "0 -1 -1 -1 [] -1\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/steam_appid.txt"));
    // The search is case-sensitive, so the lower-case "steamfile" line needs a check of its own.
    EXPECT_FALSE(Has(r.console, "Steam")) << r.console;
    EXPECT_FALSE(Has(r.console, "steamfile")) << r.console;
}

TEST(SteamGame, MissingLibraryLeavesSteamOff)
{
    TempDir dir;
    RunResult r = RunSteamGame(dir, SteamGame(480, kNotAvailable));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "0 -1 -1 -1 [] -1\n");
    // The app id file is written before the library is loaded, so it is there even though the load
    // fails.
    EXPECT_EQ(dir.Read("steam_appid.txt"), "480");
    // The text stops at "error " because the error value after it is not part of what is checked.
    const std::string expected = "steamfile:" + dir.Path() +
                                 "/steam_appid.txt\nSteam_Init\n"
                                 "ERROR: Failed to load steam_api.dll error ";
    EXPECT_TRUE(Has(r.console, expected)) << r.console;
    EXPECT_TRUE(Has(r.console, "\nSteamInit failed: Error loading steam_api.dll\n")) << r.console;
    // A failed load ends the start at once: no function is looked up, and at exit there is nothing
    // to shut down.
    EXPECT_FALSE(Has(r.console, "Failed to find function")) << r.console;
    EXPECT_FALSE(Has(r.console, "Steam_Shutdown")) << r.console;
}

TEST(SteamGame, LibraryFailuresAreReportedWithTheirReasons)
{
    // The two cases stop the start at different points: the first library loads but lacks a
    // function, the second has them all and its init call refuses. Scripts must get the same
    // answers either way.
    struct Case
    {
        const char* what;
        const char* library;
        std::map<std::string, std::string> environment;
        std::vector<std::string> lines;
    } cases[] = {
        {"an export missing",
         ZK_FAKE_STEAM_NOSTATS,
         {},
         {"ERROR: Failed to find function SteamUserStats error ",
          "SteamInit failed: Failed to find steam api functions\n"}},
        {"the start refused",
         ZK_FAKE_STEAM,
         {{"FAKESTEAM_INIT", "fail"}},
         {"fake: init\n", "SteamAPI_Init() failed\n",
          "SteamInit failed: Steam must be running to play this game (SteamAPI_Init() failed)\n"}},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        PlaceLibrary(dir, c.library);
        RunResult r = RunSteamGame(dir, SteamGame(480, kNotAvailable), c.environment);
        ExpectCleanExit(r);
        EXPECT_EQ(r.output, "0 -1 -1 -1 [] -1\n") << c.what;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Has(r.console, line)) << c.what << ": " << line << "\n" << r.console;
        // The script calls that follow the failed start must not try it again, or the message
        // would appear more than once.
        EXPECT_EQ(Count(r.console, "SteamInit failed"), 1u) << c.what;
    }
}

TEST(SteamGame, CloudFilesUserAndOverlayThroughTheLibrary)
{
    TempDir dir;
    PlaceLibrary(dir, ZK_FAKE_STEAM);
    // The file calls run left to right and build on each other. Writing 3 characters of 'abcdef'
    // stores "abc", of size 3; after the delete the read gives empty text and exists gives 0.
    // Asking for 99 characters of 'ab' stores just the two there are. Overlay pages 6 and -1 are
    // out of range and give 0, while 5 is accepted.
    const std::string create =
        "show_debug_message(string(steam_initialised()) + ' ' + steam_get_persona_name() + ' '"
        " + string(steam_get_user_steam_id()) + ' ' + string(steam_is_user_logged_on()));"
        "show_debug_message(string(steam_file_write('f.txt', 'abcdef', 3)) + ' ' + steam_file_read('f.txt') "
        "+ ' '"
        " + string(steam_file_exists('f.txt')) + ' ' + string(steam_file_size('f.txt')) + ' '"
        " + string(steam_file_delete('f.txt')) + ' [' + steam_file_read('f.txt') + '] '"
        " + string(steam_file_exists('f.txt')) + ' ' + string(steam_file_write('g.txt', 'ab', 99)) + ' '"
        " + steam_file_read('g.txt'));"
        "show_debug_message(string(steam_activate_overlay(6)) + ' ' + string(steam_activate_overlay(-1)) + ' "
        "'"
        " + string(steam_activate_overlay(5)) + ' ' + string(steam_user_owns_dlc(111)) + ' '"
        " + string(steam_user_installed_dlc(112)) + ' ' + string(steam_get_quota_free()) + ' '"
        " + string(steam_set_achievement('win')) + ' ' + string(steam_stats_ready()));";
    // Stats arrive through a callback, so they are not ready in the create event, where setting
    // the achievement gives 0. By the first step they are, and the same call gives 1.
    const std::string step =
        "if (n == 1) show_debug_message(string(steam_is_overlay_activated()) + ' ' + "
        "string(steam_stats_ready())"
        " + ' ' + string(steam_set_achievement('win')) + ' ' + string(steam_get_achievement('win')) + ' '"
        " + string(steam_set_stat_int('kills', 7)) + ' ' + string(steam_get_stat_int('kills')));";
    RunResult r = RunSteamGame(dir, SteamGame(480, create, step, "", 3));
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "1 Tester 76561197960287930 1\n"
                        "1 abc 1 3 1 [] 0 1 ab\n"
                        "0 0 1 1 0 999000 0 0\n"
                        "1 1 1 1 1 7\n")
        << r.console;
    // Comes from reading f.txt after its deletion; the script itself just gets empty text.
    EXPECT_TRUE(Has(r.console, "File read failed: file does not exist\n")) << r.console;
    EXPECT_TRUE(Has(r.console, "fake: overlay Achievements\n")) << r.console;
    EXPECT_TRUE(Has(r.console, "Steam overlay now active\n")) << r.console;
    EXPECT_TRUE(Has(r.console, "Received stats and achievements from Steam\n")) << r.console;
    // No script function asks for this store: the runner does it by itself after the achievement
    // and the stat were set.
    EXPECT_TRUE(Has(r.console, "StoreStats called\nfake: store stats\n")) << r.console;
    EXPECT_TRUE(Has(r.console, "StoreStats - success\n")) << r.console;
    // Both counts must be 0: every callback and call result has to be unregistered before the
    // library is shut down.
    EXPECT_TRUE(
        Has(r.console, "Steam_Shutdown\nfake: shutdown with 0 callbacks and 0 call results registered\n"))
        << r.console;
}

TEST(SteamGame, LeaderboardsFoundLateAndMissing)
{
    TempDir dir;
    PlaceLibrary(dir, ZK_FAKE_STEAM);
    // All three requests for 'scores' are made before the board is found, so they have to wait for
    // one shared search. Both ids are kept in globals for the async event to compare with.
    const std::string create = "steam_upload_score('scores', 10); steam_upload_score('scores', 20);"
                               "global.a = steam_download_scores('scores', 1, 300);"
                               "global.b = steam_download_friends_scores('nosuch');"
                               "show_debug_message('ids ' + string(global.a) + ' ' + string(global.b));";
    // Runs once for each download's answer. For the board that is not found, entries comes back as
    // the number 0, so is_string keeps string_copy away from it.
    const std::string async =
        "var m; m = async_load; var e; e = ds_map_find_value(m, 'entries');"
        "show_debug_message('event ' + string(ds_map_find_value(m, 'id') == global.a) + ' '"
        " + string(ds_map_find_value(m, 'status')) + ' ' + string(ds_map_find_value(m, 'lb_name')) + ' '"
        " + string(ds_map_find_value(m, 'num_entries')) + ' ' + string(e));"
        // The console keeps 4 KB of a line: the end of a long text on its own.
        "if (is_string(e)) show_debug_message('end ' + string_copy(e, string_length(e) - 50, 51));";
    // The script asks for ranks 1 to 300 and the board holds 250, yet 100 entries are expected:
    // one download is cut at 100.
    RunResult r = RunSteamGame(dir, SteamGame(480, create, "", async, 4),
                               {{"FAKESTEAM_BOARDS", "scores"}, {"FAKESTEAM_ENTRIES", "250"}});
    ExpectCleanExit(r);
    // One find for the two uploads and the download; the later upload first.
    EXPECT_EQ(Count(r.console, "fake: find scores\n"), 1u) << r.console;
    size_t later = r.console.find("fake: upload scores 20 method 1\n");
    size_t earlier = r.console.find("fake: upload scores 10 method 1\n");
    // Both must be found before they are compared: a missing "10" line would give npos, the
    // largest size_t, and the order check below would pass.
    EXPECT_NE(later, std::string::npos) << r.console;
    EXPECT_NE(earlier, std::string::npos) << r.console;
    EXPECT_LT(later, earlier) << r.console;
    EXPECT_TRUE(Has(r.console, "uploaded score 20 to lb scores\n")) << r.console;
    EXPECT_TRUE(Has(r.console, "Failed to find leaderboard \"nosuch\"\n")) << r.console;
    EXPECT_TRUE(Has(r.console, "got scores for lb:scores 100 entries\n")) << r.console;
    // The failed search still raises an event, with status -1 and an id other than global.a.
    EXPECT_TRUE(Has(r.output, "event 0 -1 0 0 0\n")) << r.output;
    // Quotes and backslashes in a player's name are escaped so the text can be read as JSON; the
    // forward slash stays as it is.
    const std::string found = "event 1 0 scores 100 {\n\"entries\": [\n"
                              "{ \"name\":\"Ann \\\"Ace\\\" \\\\o/\" , \"score\":20 , \"rank\":1 },\n"
                              "{ \"name\":\"Player1\" , \"score\":10 , \"rank\":2 },\n"
                              "{ \"name\":\"Player2\" , \"score\":998 , \"rank\":3 },\n";
    EXPECT_TRUE(Has(r.output, found)) << r.output;
    // The last entry and the closing "]}" are exactly the 51 characters copied by the script, so a
    // comma after the last entry would show here.
    EXPECT_TRUE(Has(r.output, "end { \"name\":\"Player99\" , \"score\":901 , \"rank\":100 }\n]}\n"))
        << r.output;
}

TEST(SteamGame, SharingPublishingAndScreenshots)
{
    TempDir dir;
    PlaceLibrary(dir, ZK_FAKE_STEAM);
    // The five answers are 1 0 0 1 0: level.dat is shared, 'none' was never written, missing.png
    // is no stored preview, the fourth call starts a publish, and the fifth is turned away because
    // that one is still running.
    const std::string create =
        "steam_file_write('level.dat', 'data', 4); steam_file_write('shot.png', 'png', 3);"
        "show_debug_message(string(steam_file_share('level.dat')) + ' ' + string(steam_file_share('none'))"
        " + ' ' + string(steam_publish_workshop_file('level.dat', 'missing.png', 'T', 'D'))"
        " + ' ' + string(steam_publish_workshop_file('level.dat', 'shot.png', 'Title', 'D'))"
        " + ' ' + string(steam_publish_workshop_file('level.dat', '', 'Again', 'D')));";
    // Asking about the screenshot clears the request, so the first call gives 1 and the second 0.
    // By n == 2 the first publish has finished and a new one is accepted, this time without a
    // preview.
    const std::string step = "if (n == 2) show_debug_message(string(steam_is_screenshot_requested()) + ' '"
                             " + string(steam_is_screenshot_requested()) + ' '"
                             " + string(steam_publish_workshop_file('level.dat', '', 'Second', 'D')) + ' '"
                             " + string(steam_send_screenshot('nofile.png', 4, 4)));";
    // Ending at step 4 instead of 2 leaves the publish begun at n == 2 further steps in which to
    // share its file and finish.
    RunResult r = RunSteamGame(dir, SteamGame(480, create, step, "", 4), {{"FAKESTEAM_SCREENSHOT", "1"}});
    ExpectCleanExit(r);
    EXPECT_EQ(r.output, "1 0 0 1 0\n1 0 1 -1\n") << r.console;
    // Each line is looked for on its own, so this list does not check their order. The publish of
    // "Second" has two spaces in a row where the preview name would stand.
    const char* lines[] = {
        "Uploading level.dat to cloud...\n",
        "File share failed: \"none\" does not exist, must write first\n",
        "Write file \"missing.png\" to remote storage first\n",
        "workshop publish - uploading to cloud...\n",
        "Workshop publish already in progress...\n",
        "File share success\n",
        "fake: publish level.dat shot.png 480 Title\n",
        "workshop publish success\n",
        "fake: publish level.dat  480 Second\n",
        "steam_send_screenshot: failed to find file nofile.png\n",
    };
    for (const char* line : lines)
        EXPECT_TRUE(Has(r.console, line)) << line << "\n" << r.console;
    // The publish with a preview waits for both shares.
    size_t secondShare = r.console.find("fake: share shot.png\n");
    size_t publish = r.console.find("fake: publish level.dat shot.png");
    // If the publish line were absent, npos would pass this comparison; the list above has already
    // required it.
    EXPECT_LT(secondShare, publish);
    // One from the script's own share, two from the publish with a preview (level.dat and
    // shot.png) and one from the publish without.
    EXPECT_EQ(Count(r.console, "File share success\n"), 4u) << r.console;
}
