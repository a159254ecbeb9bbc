// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "tests/app/window_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "tests/support/expected_request.h"
#include "tests/support/test_pki.h"

namespace dyndesk::apptest {

// Declares the server with Next as its answer source, which runs on the server's own thread.
// server_ is the last member declared, so it is destroyed first, before the mutex and queue that
// Next uses.
ScriptedService::ScriptedService(bool tls, std::chrono::milliseconds lifetime, std::uint16_t port) {
    testsupport::ServerOptions options;
    options.tls = tls;
    options.port = port;
    options.lifetime = lifetime;
    // Only a TLS service gets a certificate and key, both from the shared test PKI.
    if (tls) {
        options.certFile = testsupport::TestPki::Get().serverCert;
        options.keyFile = testsupport::TestPki::Get().serverKey;
    }
    server_ = std::make_unique<testsupport::ScriptedServer>(
        options, [this](const std::string&) { return Next(); });
}

void ScriptedService::Push(testsupport::Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
}

void ScriptedService::Set(testsupport::Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.clear();
    answers_.push_back(std::move(answer));
}

void ScriptedService::SetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void ScriptedService::SetDelayOnce(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delayOnce_ = delay;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedService::Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

// Each request records its arrival time, then takes the front reply. The front is popped only
// while more than one remains, so after Push(A) and Push(B) the requests get A, B, B, B. An empty
// queue answers 500.
testsupport::Answer ScriptedService::Next() {
    testsupport::Answer answer;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        arrivals_.push_back(std::chrono::steady_clock::now());
        if (answers_.empty()) {
            answer = Reply(500, "no reply scripted");
        } else {
            answer = answers_.front();
            if (answers_.size() > 1) answers_.pop_front();
        }
        // The one-off delay is added once and reset to zero. With SetDelay(300ms) and
        // SetDelayOnce(100ms), the first reply waits 400 ms and later ones 300 ms.
        delay = delay_ + std::exchange(delayOnce_, std::chrono::milliseconds(0));
    }
    // Sleeps outside the lock, so the test thread can still Push, Set or read Arrivals while a
    // reply is held back.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    return answer;
}

// The domain and address go into the query exactly as given, with nothing escaped.
std::string UpdateRequest(const std::string& host, const std::string& domain, const std::string& ip,
                          const std::string& basic) {
    return testsupport::ExpectedGet("/nic/update?system=dyndns&hostname=" + domain + "&myip=" + ip,
                                    host, "Basic " + basic);
}

namespace {
// A function-local static holds the spawner. main sets it before the tests and clears it with
// nullptr after them.
std::shared_ptr<service::Spawner>& SpawnerOfTheTests() {
    static std::shared_ptr<service::Spawner> spawner;
    return spawner;
}
}  // namespace

void UseSpawner(std::shared_ptr<service::Spawner> spawner) {
    SpawnerOfTheTests() = std::move(spawner);
}

const std::shared_ptr<service::Spawner>& TestSpawner() {
    return SpawnerOfTheTests();
}

app::AppSeams TestSeams(const SettingsFolder& folder, std::uint16_t echoPort,
                        std::chrono::milliseconds tick) {
    app::AppSeams s;
    s.spawner = TestSpawner();
    s.echo.host = "localhost";
    s.echo.port = echoPort;
    s.echo.limits.connect = std::chrono::seconds(5);
    s.echo.limits.exchange = std::chrono::seconds(5);
    s.update.defaultScheme = "http";
    s.update.limits.connect = std::chrono::seconds(5);
    s.update.limits.exchange = std::chrono::seconds(5);
    // The location is copied into the lambda, so the seams keep these paths without referring back
    // to `folder`.
    const settings::SettingsLocation where = folder.location();
    s.location = [where] { return where; };
    s.tick = tick;
    return s;
}

// Separators are optional single non-digits. Both "05/03/2018 14:07:09 : x" and "31122019 235959 :
// x" match.
bool StartsWithTimestamp(const QString& line) {
    static const QRegularExpression stamp(
        QStringLiteral("^\\d\\d\\D?\\d\\d\\D?\\d{4} \\d\\d\\D?\\d\\d\\D?\\d\\d : "));
    return stamp.match(line).hasMatch();
}

std::vector<std::string> LogEntries(const QPlainTextEdit& memo) {
    QStringList lines = memo.toPlainText().split(u'\n');
    // Text that ends with "\n" splits into a trailing empty string, which would otherwise become
    // an entry or a blank continuation line.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    std::vector<std::string> entries;
    for (const QString& line : lines) {
        if (StartsWithTimestamp(line)) {
            entries.push_back(line.mid(line.indexOf(QStringLiteral(" : ")) + 3).toStdString());
        } else if (entries.empty()) {
            // A line with no timestamp and no entry before it becomes its own entry, marked
            // "<untimed> ".
            entries.push_back("<untimed> " + line.toStdString());
        } else {
            entries.back() += "\n" + line.toStdString();
        }
    }
    return entries;
}

// The timer fires only while an event loop runs, such as a box's own modal loop or WaitFor.
BoxCloser::BoxCloser(std::function<bool()> ready, QWidget* mainWindow)
    : ready_(std::move(ready)), mainWindow_(mainWindow) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

void BoxCloser::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // No modal box, or a modal widget that is not a QMessageBox, resets open_, so the next box
    // starts its own wait.
    if (box == nullptr) {
        open_ = false;
        return;
    }
    if (!open_) {
        open_ = true;
        openedAt_ = std::chrono::steady_clock::now();
    }
    const bool waitedEnough =
        std::chrono::steady_clock::now() - openedAt_ > std::chrono::seconds(8);
    // Leaves the box open while `ready` is false, for at most 8 seconds after it was first seen.
    if (ready_ && !ready_() && !waitedEnough) return;
    BoxSeen s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    s.buttons = static_cast<int>(box->buttons().size());
    s.okButton = box->button(QMessageBox::Ok) != nullptr;
    s.mainWindowVisible = mainWindow_ != nullptr && mainWindow_->isVisible();
    seen_.push_back(s);
    // Cleared so that a box opened next gets a fresh opening time.
    open_ = false;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
    } else {
        // A box without an OK button is closed by reject instead.
        box->reject();
    }
}

EventSpy::EventSpy(QObject& object, QEvent::Type type, std::function<void()> seen)
    : type_(type), seen_(std::move(seen)) {
    object.installEventFilter(this);
}

// Returns the base class's answer, so the event still reaches the watched object after `seen`
// runs.
bool EventSpy::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == type_) seen_();
    return QObject::eventFilter(watched, event);
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Each turn handles events for up to 20 ms, then sleeps 2 ms.
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Checks once more after the deadline, so a condition met on the last turn still counts. With
    // a zero limit, only this check runs.
    return done();
}

}  // namespace dyndesk::apptest
