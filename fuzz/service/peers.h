// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once
// A spawner and its services played from a script over socket pairs, for the window's side to
// talk to. Everything the peers send is written before the window reads, and then each peer
// ends its sending: the window meets the end of each stream instead of a wait.

#include <memory>
#include <string_view>
#include <vector>

#include "platform/posix/unique_fd.h"
#include "service/spawner.h"

namespace dyndesk::fuzz {

// The script, a list of records, each a tag byte, a 2-byte length (little-endian) and that many
// bytes:
//   'S' bytes on the spawner's channel;
//   'N' a new service: the window's end of its channel goes over the spawner's channel, as one
//       descriptor; later 'V' records go to it;
//   'V' bytes from the current service;
//   'T' two Unix stream sockets in one descriptor message; 'P' a pipe; 'G' a datagram socket.
// Any other tag is skipped with its bytes.
class PlayedPeers {
  public:
    explicit PlayedPeers(std::string_view script);
    // The window's handle on the played spawner (its end of the spawner's channel).
    std::shared_ptr<service::Spawner> TakeSpawner();
    // The bytes all services were given to send.
    std::size_t serviceBytes() const { return serviceBytes_; }

  private:
    void Send(int fd, std::string_view bytes);
    void SendDescriptors(const std::vector<int>& fds);
    void NewService();
    void Hand(int type, bool two);

    platform::UniqueFd window_;             // the window's end of the spawner's channel
    platform::UniqueFd spawner_;            // the spawner's end
    std::vector<platform::UniqueFd> kept_;  // the peers' ends of what was handed over
    int service_ = -1;                      // the current service's end, one of kept_
    std::size_t serviceBytes_ = 0;
};

}  // namespace dyndesk::fuzz
