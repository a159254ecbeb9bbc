// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

// Helpers of the window's tests: temporary settings folders, scripted loopback services, the
// activity log's entries and the error box closed by the test.
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/seams.h"
#include "tests/support/file_bytes.h"
#include "tests/support/loopback_server.h"

class QPlainTextEdit;

namespace dyndesk::apptest {

using testsupport::ReadFile;
using testsupport::WriteFile;

using testsupport::Reply;

// A service whose replies the test changes as it goes: each request takes the next queued
// reply, the last one staying for the requests after it. Thread-safe, as the server answers on
// a thread of its own; an optional delay holds each reply back.
class ScriptedService {
  public:
    explicit ScriptedService(bool tls,
                             std::chrono::milliseconds lifetime = std::chrono::seconds(60),
                             std::uint16_t port = 0);
    void Push(testsupport::Answer answer);
    // Replaces whatever was queued by this one reply.
    void Set(testsupport::Answer answer);
    void SetDelay(std::chrono::milliseconds delay);
    // Holds back only the next reply.
    void SetDelayOnce(std::chrono::milliseconds delay);
    // When each request came in, first first.
    std::vector<std::chrono::steady_clock::time_point> Arrivals() const;
    std::uint16_t port() const { return server_->port(); }
    std::vector<std::string> Requests() const { return server_->Requests(); }

  private:
    testsupport::Answer Next();

    mutable std::mutex mutex_;
    std::deque<testsupport::Answer> answers_;
    std::chrono::milliseconds delay_{0};
    std::chrono::milliseconds delayOnce_{0};
    std::vector<std::chrono::steady_clock::time_point> arrivals_;
    std::unique_ptr<testsupport::ScriptedServer> server_;
};

// The request line and headers of a dynamic DNS update, as the update sends them.
std::string UpdateRequest(const std::string& host, const std::string& domain, const std::string& ip,
                          const std::string& basic);

// A temporary folder with the settings file "dyndesk.ini" and a sealing key of its own.
struct SettingsFolder {
    QTemporaryDir dir;
    std::string conf() const { return dir.filePath("dyndesk.ini").toStdString(); }
    settings::SettingsLocation location() const {
        return {conf(), dir.filePath("seal.key").toStdString()};
    }
};

// The spawner of the window tests' network services, started by their main() before the
// application object and before any thread; TestSeams hands it to every window.
void UseSpawner(std::shared_ptr<service::Spawner> spawner);
const std::shared_ptr<service::Spawner>& TestSpawner();

// The seams of a window under test: the echo at a loopback port (TLS, "localhost"), updates in
// plain HTTP, the settings in `folder`, the network service from TestSpawner().
app::AppSeams TestSeams(const SettingsFolder& folder, std::uint16_t echoPort,
                        std::chrono::milliseconds tick = std::chrono::seconds(5));

// The activity log as entries: each line that begins with a timestamp starts an entry, which
// goes on with the lines after it that do not ("\n" between them); the timestamp and its
// " : " are cut off. A trailing empty line is dropped.
std::vector<std::string> LogEntries(const QPlainTextEdit& memo);

// True when the text begins with a timestamp followed by " : ".
bool StartsWithTimestamp(const QString& line);

// What an error box showed.
struct BoxSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    bool okButton = false;
    bool mainWindowVisible = false;
};

// Watches for modal message boxes and closes each with its OK button, after `ready` (when
// given) holds or a few seconds have gone by. Records what each box showed.
class BoxCloser {
  public:
    explicit BoxCloser(std::function<bool()> ready = {}, QWidget* mainWindow = nullptr);
    const std::vector<BoxSeen>& seen() const { return seen_; }

  private:
    void Poll();

    std::function<bool()> ready_;
    QWidget* mainWindow_;
    QTimer timer_;
    std::chrono::steady_clock::time_point openedAt_{};
    bool open_ = false;
    std::vector<BoxSeen> seen_;
};

// Calls `seen` each time `object` is about to receive an event of `type`, before the object
// itself handles it.
class EventSpy : public QObject {
  public:
    EventSpy(QObject& object, QEvent::Type type, std::function<void()> seen);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QEvent::Type type_;
    std::function<void()> seen_;
};

// Runs the event loop until `done` holds or the time is up; gives `done()`.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace dyndesk::apptest
