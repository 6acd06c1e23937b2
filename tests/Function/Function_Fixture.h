// Runs script source against the math and misc function groups, with the
// error dialog off so that reported errors can be read back.
#pragma once
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "support/Support_QuietErrors.h"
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
    static std::string Reported() { return zktest::TakeReported(); }
    static bool ReportedFatal() { return zktest::TakeReportedFatal(); }

    zktest::QuietErrors m_quiet;
    zktest::ScriptWorld m_world;
};
