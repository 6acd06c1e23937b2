// Run-time errors read back instead of shown: while a QuietErrors lives the
// error dialog is off and the last report starts empty; it puts the dialog
// setting back and clears the report when it goes. A fixture holds one as a
// member.
#pragma once
#include "Code/Code_Error.h"

#include <cstring>
#include <string>

namespace zktest
{
class QuietErrors
{
  public:
    QuietErrors() : m_display(Error_DisplayEnabled)
    {
        Error_DisplayEnabled = false;
        Error_Reset();
    }
    ~QuietErrors()
    {
        Error_Reset();
        Error_DisplayEnabled = m_display;
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

  private:
    bool m_display;
};

// The last error report's text ("" for none); clears the report.
inline std::string TakeReported()
{
    std::string text = Error_Last != nullptr ? Error_Last : "";
    Error_Reset();
    return text;
}

// Whether the last error report carries the text; clears the report.
inline bool TakeReported(const char* text)
{
    const bool found = Error_Last != nullptr && std::strstr(Error_Last, text) != nullptr;
    Error_Reset();
    return found;
}

// Whether the last report was fatal; clears the report.
inline bool TakeReportedFatal()
{
    const bool fatal = Error_FatalShown;
    Error_Reset();
    return fatal;
}
} // namespace zktest
