/*
 * Measures the stream between two child processes while the network between them loses packets or
 * is slowed down. impairedRuns() builds one network and uses it for one run after another; a run
 * starts a BedSession, waits until both sides are ready, lets the stream warm up, applies the
 * impairment and then samples a window. The children report as JSON lines on their standard
 * output, which BedSession sorts into signals for the other side, frames for FrameSamples, and
 * state. impairedGoals() judges the finished figures.
 */
#include "impaired_runs.h"

#include "frame_samples.h"
#include "impaired_network.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <memory>

using namespace corvana::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr auto streamWarmup = 3s; // the high preset reaches the encoder, the first key frame is in
constexpr auto impairedWindow = 20s;

struct Impairment {
    const char* name;
    int lossPercent;
    int rateKbit;
    // From the impairment's start to the measuring window: loss acts at once; a rate limit is
    // judged after the sender had its first 5 s to adapt.
    std::chrono::milliseconds settle;
};

// Zero in a column means no impairment of that kind; the runs pass the same zero to lift one
// again.
const Impairment impairments[] = {
    {"clean", 0, 0, 1500ms},
    {"loss_1pct", 1, 0, 1500ms},
    {"loss_5pct", 5, 0, 1500ms},
    {"limit_3mbit", 0, 3000, 5000ms},
};

// Host and viewer processes, each in its namespace, with their signaling relayed between them.
class BedSession {
public:
    // Starts this same executable twice, told apart by --role. The painter and samples are held by
    // reference and must outlive the session, since child output is written into them for as long
    // as it lasts.
    BedSession(ImpairedNetwork& network, const QString& displayName, const CounterPainter& painter,
               FrameSamples& samples)
        : m_painter(painter), m_samples(samples) {
        const QString self = QCoreApplication::applicationFilePath();
        launch(m_host, network.execHost(),
               {self, QStringLiteral("--role"), QStringLiteral("host"), QStringLiteral("--display"), displayName});
        launch(m_viewer, network.execViewer(), {self, QStringLiteral("--role"), QStringLiteral("viewer")});
    }
    // Closing the input asks a child to end by itself. One still running after 5 s is killed and
    // given up to 3 s to go, because the QProcess members are destroyed right after this.
    ~BedSession() {
        for (QProcess* process : {&m_viewer, &m_host}) {
            process->closeWriteChannel(); // the role closes its session and ends
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }

    bool waitReady(std::chrono::milliseconds limit) {
        // An error line or the end of either process stops the wait early, so a failed start does
        // not use up the whole limit.
        waitUntil([&] { return (m_hostReady && m_viewerReady) || !m_error.isEmpty() || !running(); }, limit);
        // Keeps a reason a child reported itself; the general text is only for a timeout or a
        // silent exit.
        if (m_error.isEmpty() && !(m_hostReady && m_viewerReady)) m_error = QStringLiteral("the session did not start");
        return m_error.isEmpty();
    }
    bool running() const {
        // A process that is still starting counts as running, so waitReady() may call this
        // directly after launch.
        return m_host.state() != QProcess::NotRunning && m_viewer.state() != QProcess::NotRunning;
    }
    const QString& error() const { return m_error; }

private:
    void launch(QProcess& process, const QStringList& prefix, const QStringList& command) {
        // Standard output carries the message lines, so the child's error output is passed on to
        // this process's own instead of mixing with them.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this, &process] {
            while (process.canReadLine()) take(process, json::parse(process.readLine().toStdString(), nullptr, false));
        });
        // The prefix comes first, so its first word is the program started, and the role's command
        // line follows as arguments.
        const QStringList all = prefix + command;
        process.start(all.first(), all.mid(1));
    }

    // Handles one message line from either child. Parsing was told not to throw, so a line that is
    // not valid JSON arrives as a discarded value and is dropped here like anything else that is
    // not an object.
    void take(QProcess& from, const json& line) {
        if (!line.is_object()) return;
        QProcess& other = &from == &m_host ? m_viewer : m_host;
        if (line.contains("signal")) {
            // Relayed to the opposite process; the newline is added back because dump() writes
            // none and it marks the end of the message.
            other.write(QByteArray::fromStdString(line.dump()) + '\n');
        } else if (line.contains("frame")) {
            // A negative or absent number becomes "no readable value", which still counts for
            // freezes. The time in "at" was taken in the child and is compared with the painter's
            // draw times in this process, so both must use the same steady clock.
            const int value = line.value("frame", -1);
            m_samples.frame(m_painter, value >= 0 ? std::optional<int>(value) : std::nullopt, line.value("at", qint64(0)));
        } else if (line.contains("ready")) {
            (&from == &m_host ? m_hostReady : m_viewerReady) = true;
        } else if (line.contains("error")) {
            m_error = QString::fromStdString(line.value("error", std::string()));
        }
    }

    const CounterPainter& m_painter;
    FrameSamples& m_samples;
    QProcess m_host;
    QProcess m_viewer;
    bool m_hostReady = false;
    bool m_viewerReady = false;
    QString m_error;
};

// runTask gets 5 s more than the sleep needs, so its limit is not reached first.
void pause(std::chrono::milliseconds duration) { runTask(sleep(duration), duration + 5s); }

// One impairment on a fresh session. The steps depend on their order: the stream runs before the
// network changes, and the settling time passes before the window opens, so neither start-up nor
// the change itself enters the figures.
json measureRun(ImpairedNetwork& network, const QString& displayName, const CounterPainter& painter,
                const Impairment& impairment) {
    FrameSamples samples;
    BedSession session(network, displayName, painter, samples);
    if (!session.waitReady(60s)) return json{{"error", session.error().toStdString()}};
    pause(streamWarmup);
    if (!network.setLoss(impairment.lossPercent) || !network.setRateLimit(impairment.rateKbit)) {
        return json{{"error", network.problem().toStdString()}};
    }
    pause(impairment.settle);
    // Drops what was collected during warm-up and settling, directly before the byte counter and
    // clock are read.
    samples.reset();
    const auto sentBefore = network.bytesFromHost();
    QElapsedTimer clock;
    clock.start();
    pause(impairedWindow);
    const double seconds = double(clock.elapsed()) / 1000.0;
    const auto sentAfter = network.bytesFromHost();
    json out = samples.figures(seconds);
    // Bytes to megabits per second: 7,500,000 bytes in 20 s are 60,000,000 bits, so 3.0. The key
    // is left out when either reading is missing.
    if (sentBefore && sentAfter) out["host_sent_mbit_s"] = double(*sentAfter - *sentBefore) * 8.0 / seconds / 1e6;
    out["seconds"] = seconds;
    if (!session.running()) out["error"] = "a side of the session ended during the run";
    // The network is shared with the runs that follow, so it is handed on without loss or limit.
    network.setLoss(0);
    network.setRateLimit(0);
    return out;
}

// A 2 Mbit/s limit for 20 s under a running stream, then lifted for 30 s: what the host sends,
// second by second, as the gateway counts it. How low the bitrate settles under the limit and
// how fast it climbs back afterwards.
json adaptationRun(ImpairedNetwork& network, const QString& displayName, const CounterPainter& painter) {
    constexpr int limitKbit = 2000;
    constexpr int limitedSeconds = 20;
    constexpr int liftedSeconds = 30;
    FrameSamples samples;
    BedSession session(network, displayName, painter, samples);
    if (!session.waitReady(60s)) return json{{"error", session.error().toStdString()}};
    pause(streamWarmup);
    std::vector<double> fps;
    // Returns one second's sending rate in Mbit/s, or -1 if a byte reading is missing. It also
    // appends that second's fps, so the fps list grows in call order: 1 clean, 20 limited and 30
    // lifted entries.
    auto rateOverOneSecond = [&]() -> double {
        const auto before = network.bytesFromHost();
        QElapsedTimer clock;
        clock.start();
        samples.reset();
        pause(1s);
        const auto after = network.bytesFromHost();
        fps.push_back(samples.figures(double(clock.elapsed()) / 1000.0).value("fps", 0.0));
        return before && after ? double(*after - *before) * 8.0 / (double(clock.elapsed()) / 1000.0) / 1e6 : -1.0;
    };
    const double clean = rateOverOneSecond();
    if (!network.setRateLimit(limitKbit)) return json{{"error", network.problem().toStdString()}};
    std::vector<double> limited;
    for (int i = 0; i < limitedSeconds; ++i) limited.push_back(rateOverOneSecond());
    network.setRateLimit(0);
    std::vector<double> lifted;
    double climbedAfter = -1;
    for (int i = 0; i < liftedSeconds; ++i) {
        lifted.push_back(rateOverOneSecond());
        // Keeps the first second that passes 90 % of the clean rate: with 6.0 clean, the first
        // above 5.4. It stays -1 if that does not happen within the lifted time.
        if (climbedAfter < 0 && lifted.back() > 0.9 * clean) climbedAfter = i + 1;
    }
    // Settled: the last 10 s under the limit.
    const std::vector<double> settled(limited.end() - 10, limited.end());
    double under = -1;
    for (size_t i = 0; i < limited.size(); ++i) {
        // Negative entries are missing readings, not low rates, so they are passed over. The
        // result counts from 1: a rate below 2.0 in the third second gives 3.
        if (limited[i] >= 0 && limited[i] < limitKbit / 1000.0) {
            under = double(i + 1);
            break;
        }
    }
    json out{{"clean_mbit_s", clean},
             {"limit_mbit_s", limitKbit / 1000.0},
             {"under_limit_after_s", under},
             {"settled_p50_mbit_s", percentile(settled, 50)},
             {"settled_min_mbit_s", percentile(settled, 0)},
             {"back_to_90pct_of_clean_after_s", climbedAfter},
             {"limited_mbit_s", limited},
             {"lifted_mbit_s", lifted},
             {"fps_each_second", fps}};
    if (!session.running()) out["error"] = "a side of the session ended during the run";
    return out;
}

// Gives -1 for a missing or non-numeric figure, so a run that holds only an error fails its goals
// instead of throwing.
double number(const json& run, const char* key) {
    const auto it = run.find(key);
    return it != run.end() && it->is_number() ? it->get<double>() : -1.0;
}

} // namespace

json impairedRuns(const QString& displayName, const CounterPainter& painter, const QStringList& only) {
    ImpairedNetwork network;
    // Checked before any session is started, as all the runs need this network.
    if (!network.isReady()) return json{{"skipped", network.problem().toStdString()}};
    auto wanted = [&](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    json runs = json::object();
    for (const Impairment& impairment : impairments) {
        if (wanted(impairment.name)) runs[impairment.name] = measureRun(network, displayName, painter, impairment);
    }
    if (wanted("limit_2mbit_lifted")) runs["limit_2mbit_lifted"] = adaptationRun(network, displayName, painter);
    return runs;
}

json impairedGoals(const json& runs) {
    // With one of these three runs filtered out, or the bed skipped, there is nothing to judge: an
    // empty object is returned rather than failed goals.
    if (!runs.contains("clean") || !runs.contains("loss_1pct") || !runs.contains("limit_3mbit")) return json::object();
    const double cleanP95 = number(runs["clean"], "p95_ms");
    const json& loss = runs["loss_1pct"];
    const json& limit = runs["limit_3mbit"];
    // The lower bounds keep -1, the mark for no figure, from passing as a very good result. With a
    // clean p95 of 40 ms the first goal allows up to 60 ms under loss.
    return json{
        {"loss_1pct_p95_at_most_1_5x_clean",
         cleanP95 > 0 && number(loss, "p95_ms") >= 0 && number(loss, "p95_ms") <= 1.5 * cleanP95},
        {"loss_1pct_no_freeze_over_500ms", number(loss, "longest_freeze_ms") >= 0 && number(loss, "longest_freeze_ms") <= 500},
        {"limit_3mbit_p95_at_most_150ms_after_5s", number(limit, "p95_ms") >= 0 && number(limit, "p95_ms") <= 150}};
}
