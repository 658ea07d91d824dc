// Runs the tool's main body in-process, capturing what it writes.
#pragma once

#include <string>
#include <vector>

#include "app/entry.h"
#include "support/temp_store.h"

namespace mirvo_test {

class Entry : public TempStore {
 protected:
  // Runs the tool's main body with the given start inputs; returns the exit
  // status and keeps what it wrote to each stream.
  int Run(std::vector<const char*> args, HINSTANCE instance,
          LPSTR commandLine) {
    std::vector<char*> argv;
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int status = RunMirvo(static_cast<int>(args.size()), argv.data(), instance,
                          commandLine);
    m_err = ::testing::internal::GetCapturedStderr();
    m_out = ::testing::internal::GetCapturedStdout();
    return status;
  }
  int Run(std::vector<const char*> args) {
    return Run(args, GetModuleHandleA(nullptr), GetCommandLineA());
  }

  CWinApp m_app;
  std::string m_out, m_err;
  char m_commandLine[16] = "mirvo Build";
};

}  // namespace mirvo_test
