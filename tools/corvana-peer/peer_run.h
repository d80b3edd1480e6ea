#pragma once

#include "peer_options.h"
#include "models/session_state.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace corvana::peer {

class PeerStack;
class CaptureStopper;

// Drives one headless peer: prints its events and plays the host or viewer part the options
// ask for. Emits finished(exitCode) when a viewer is done; a host runs until stopped.
class PeerRun : public QObject {
    Q_OBJECT
public:
    PeerRun(const Options& options, PeerStack& stack, QObject* parent = nullptr);
    ~PeerRun() override;

    void start();

Q_SIGNALS:
    void finished(int exitCode);

private:
    void onSignaling();
    void onSession();
    void writePasswordFile();
    void hostReact(const SessionState& state);
    void viewerReact(const SessionState& state);
    void viewerConnected();
    void emitFramesAndStats();
    void emitFrames();
    void replayInput();
    void finish(int code);

    Options m_options;
    PeerStack& m_stack;
    SessionState m_last;
    bool m_requested = false;
    bool m_leaving = false;
    bool m_controlRequested = false;
    bool m_inputReplayed = false;
    bool m_qualityRequested = false;
    bool m_firstQualityPending = false;
    bool m_done = false;
    std::optional<qint64> m_framesAtConnect;
    // This session's figures as last seen, kept when the transport's own are reset.
    qint64 m_frames = 0;
    qint64 m_frameWidth = 0;
    qint64 m_frameHeight = 0;
    QTimer m_framesTimer;
    QTimer m_stayTimer;
    QTimer m_watchdog;
    std::unique_ptr<CaptureStopper> m_captureStopper;
};

} // namespace corvana::peer
