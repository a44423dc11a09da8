// A second start stage that fails: without any font the text manager cannot
// start, the UI shows the fixed text with its exit button, and that button
// ends the program. (A test program of its own: fontconfig reads its
// configuration once per process.)
#include <cstdlib>

#include "frontend-app/FrontEndFlow.h"

namespace ZORVA {
namespace test {
namespace {

class NoFonts : public FrontEndFlow {
protected:
    void SetUp() override {
        ASSERT_TRUE(WriteFile(fonts.Join("fonts.conf"),
                              "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                              "<fontconfig><cachedir>" + fonts.Join("cache") + "</cachedir></fontconfig>\n"));
        ::setenv("FONTCONFIG_FILE", fonts.Join("fonts.conf").c_str(), 1);
        FrontEndFlow::SetUp();
    }
    void TearDown() override {
        library.Shutdown();
        if (server) home.StopServing(*server);
        server.reset();
        FrontEndFlow::TearDown();
        ::unsetenv("FONTCONFIG_FILE");
    }
    TempDir fonts{"zorva-fonts"};
    std::unique_ptr<MediaServerProcess> server;
};

TEST_F(NoFonts, TextManagerFailureShowsTheExitScreen) {
    server = home.StartServing("server");
    ASSERT_TRUE(server);
    WriteFrontEndConfig();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(RunUntil([&] { return Logged("Initialization stage 2 of ZORVA failed."); }));
    EXPECT_TRUE(Logged("Failed to initialize text manager"));
    EXPECT_TRUE(Invoked("onZorvaReady").empty());
    ASSERT_EQ(Invoked("DisplayErrorScreen").size(), 1u);
    JsonValue args;
    Invoked("DisplayErrorScreen").front().GetValue("args", args);
    EXPECT_NE(args.AsString().find("Cannot initialize Text Manager"), std::string::npos) << args.AsString();
    EXPECT_NE(args.AsString().find("Exit"), std::string::npos) << args.AsString();
    // Nothing of the later steps ran.
    EXPECT_FALSE(Logged("Resuming ZMS."));

    Call([&] { Post(Event_OnErrorScreenButtonPressed(1)); });
    EXPECT_TRUE(RunUntil([&] { return !app.IsRunning(); }, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace test
}  // namespace ZORVA
