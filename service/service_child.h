// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// One service as its spawner holds it: its process, a descriptor that becomes readable when it
// ends (so that it is reaped at once and never lingers as a zombie), and the pipe that is its
// standard error, copied to the spawner's own line by line.

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/unique_fd.h"

namespace dyndesk::service {

// The longest line of a service's standard error that reaches the spawner's; the rest of a
// longer line is cut, so that a service cannot make the spawner hold its bytes.
inline constexpr std::size_t kMaxErrorLine = 1024;

// Whole lines of the bytes fed, each cut at kMaxErrorLine, written to a descriptor.
class ErrorLines {
  public:
    explicit ErrorLines(int out) : out_(out) {}
    void Feed(std::string_view bytes);
    // Ends a last line that had no line end.
    void Flush();

  private:
    void EndLine();

    int out_;
    std::string line_;
    bool cut_ = false;  // the line so far went over the bound: drop bytes until its end
};

class ServiceChild {
  public:
    ServiceChild() = default;
    ~ServiceChild() { Stop(); }
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    // Takes the service `pid` whose standard error writes into `errors`.
    void Adopt(pid_t pid, platform::UniqueFd errors);
    // -1 when there is none to watch.
    int endFd() const { return ended_.get(); }
    int errorsFd() const { return errors_.get(); }
    // Copies what its standard error holds now (one read); closes the pipe at its end. True
    // when bytes were copied.
    bool CopyErrors();
    // Kills it (when it still runs), reaps it and copies the rest of its standard error.
    void Stop();
    // Reaps it once it has ended, and copies the rest of its standard error.
    void Reap();

  private:
    pid_t pid_ = -1;
    platform::UniqueFd ended_;
    platform::UniqueFd errors_;
    ErrorLines lines_{2};
};

}  // namespace dyndesk::service
