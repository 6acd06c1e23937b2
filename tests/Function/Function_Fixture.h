// Runs script source against the math and misc function groups, with the
// error dialog off so that reported errors can be read back.
#pragma once
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "support/Support_ScriptWorld.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

class FunctionTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        int id;
        if (!Function_Find("sin", &id)) InitMathFunctions();
        if (!Function_Find("date_create_date", &id)) InitMiscFunctions();
        m_display = Error_DisplayEnabled;
        Error_DisplayEnabled = false;
        Error_Reset();
    }
    void TearDown() override
    {
        Error_Reset();
        Error_DisplayEnabled = m_display;
    }
    double Number(const std::string& source)
    {
        double d = m_world.RunNumber(source);
        EXPECT_EQ(m_world.Error(), "") << source;
        return d;
    }
    std::string Text(const std::string& source)
    {
        std::string s = m_world.RunText(source);
        EXPECT_EQ(m_world.Error(), "") << source;
        return s;
    }
    // The last error report's text ("" for none); clears the report.
    static std::string Reported()
    {
        std::string text = Error_Last != nullptr ? Error_Last : "";
        Error_Reset();
        return text;
    }
    static bool ReportedFatal()
    {
        bool fatal = Error_FatalShown;
        Error_Reset();
        return fatal;
    }

    zktest::ScriptWorld m_world;
    bool m_display = true;
};
