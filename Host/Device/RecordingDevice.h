// The recording backend: no GPU. Every call of the interface object, the
// device and its resources is written to one log as a line ("SetRenderState
// 27 1"); textures, surfaces and vertex buffers keep their bytes in memory;
// Clear fills the render target and StretchRect copies, so read-back returns
// the stored pixels. A chosen call can be made to fail.
//
// From the environment: ZK_DEVICE_LOG=file appends every line to the file;
// ZK_DEVICE_FAIL=Name[:n][,Name[:n]...] fails the n-th call (default first)
// of each name.
#pragma once
#include "Host/Device/Device.h"

#include <string>
#include <vector>

namespace host
{
class Recorder
{
  public:
    std::vector<std::string> calls;
    // Off for a whole run (the backend chosen from the environment): lines go
    // only to the log file, so a long run does not grow.
    bool keepLines = true;
    // Fails the nth call (1 = the next one) of the named method from now on.
    void FailCall(const std::string& name, int nth = 1);
    void Clear();
    // Counts logged lines that begin with the name followed by a blank or the end.
    int Count(const std::string& name) const;
    // Logs the line; true when this call must fail.
    bool Log(const std::string& name, const std::string& args);

  private:
    struct Failure
    {
        std::string name;
        int remaining;
    };
    std::vector<Failure> m_failures;
};

// The process's recorder; the recording backend logs here.
Recorder& Recording_Log();
// Reads ZK_DEVICE_LOG and ZK_DEVICE_FAIL (done by Direct3DCreate9 for the recording backend).
void Recording_ConfigureFromEnvironment();
Direct3D* RecordingDirect3DCreate();

// Vertices drawn by the recording device's last DrawPrimitive (a copy of the
// bytes of the stream source from the draw's first vertex) or DrawQuads (the
// triangle list it draws, six vertices a quad), for tests.
const std::vector<uint8_t>& Recording_LastDrawBytes();
} // namespace host
