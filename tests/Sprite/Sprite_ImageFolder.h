// What the sprite and background tests share: a temporary folder that stands
// for the game's own folder while a test runs, and the image downloads the
// tables start, recorded instead of sent.
#pragma once
#include "Background/Background_Main.h"
#include "Platform/Platform_File.h"
#include "support/RunnerProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// One recorded download: what the table passed to the hook. tag is the
// table's own word (the flags of a background, a sprite's request number).
struct ImageRequest
{
    std::string url;
    ImageDownloadDone done = nullptr;
    int index = -1, tag = -1;
};

class ImageFolderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        s_root = m_dir.Path();
        m_savedRoot = File_GameRoot;
        File_GameRoot = [] { return s_root.c_str(); };
        s_requests.clear();
        g_ImageDownload.get = Record;
    }
    void TearDown() override
    {
        g_ImageDownload = ImageDownloadHooks{};
        File_GameRoot = m_savedRoot;
    }
    static std::vector<ImageRequest>& Requests() { return s_requests; }

    zktest::TempDir m_dir;

  private:
    static bool Record(const char* url, ImageDownloadDone done, int index, int tag)
    {
        s_requests.push_back({url, done, index, tag});
        return true;
    }
    inline static std::string s_root;
    inline static std::vector<ImageRequest> s_requests;
    const char* (*m_savedRoot)() = nullptr;
};
