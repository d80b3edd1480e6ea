// Load generator for corvana-signal. Starts the server pinned to one core and the generator
// processes to another, holds N registered connections, then relays offers between pairs of
// them: as fast as a closed loop allows (relayed messages per server CPU-second) and at fixed
// rates (relay latency), with every connection still held. Prints one JSON line.
//   bench_signal_load [--connections N] [--workers W] [--pairs P] [--seconds S] [--server PATH] [--realtime]
// --realtime runs the server and the generator under SCHED_FIFO, so other work on a shared machine
// (builds) cannot delay them; the JSON line says which scheduling was used.
#include "load_worker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Child {
    pid_t pid = -1;
    FILE* commands = nullptr;
    FILE* replies = nullptr;
};

long long statusKb(pid_t pid, const char* field) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    }
    return -1;
}

long long memAvailableKb() {
    std::ifstream file("/proc/meminfo");
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("MemAvailable:", 0) == 0) return std::atoll(line.c_str() + 13);
    }
    return -1;
}

// User plus system CPU time of a process in milliseconds.
long long cpuMs(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 0; i <= 12 && fields >> field; ++i) {
        if (i == 11 || i == 12) ticks += std::atoll(field.c_str());
    }
    return ticks * 1000 / sysconf(_SC_CLK_TCK);
}

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Sends `command` to every worker at once and collects their answers.
std::vector<std::string> askAll(std::vector<Child>& workers, const std::string& command) {
    for (Child& worker : workers) {
        std::fprintf(worker.commands, "%s\n", command.c_str());
        std::fflush(worker.commands);
    }
    std::vector<std::string> answers;
    for (Child& worker : workers) {
        std::string line;
        for (int c; (c = std::fgetc(worker.replies)) != EOF && c != '\n';) line.push_back(char(c));
        answers.push_back(line);
    }
    return answers;
}

// The corvana-signal of the same build folder, two folders up from this program
// (bench/signal_load/). Found at run time: a path compiled in would differ in every clone and
// keep this file out of the shared compile cache.
std::string serverOfThisBuild() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "corvana-signal";
    return (self.parent_path() / "../../corvana-signal").lexically_normal().string();
}

} // namespace

int main(int argc, char** argv) {
    int connections = 100000;
    int workerCount = 4;
    int pairs = 500;
    double seconds = 5;
    std::string serverPath = serverOfThisBuild();
    std::string scheduling = "default";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--realtime") continue;
        sched_param priority{};
        priority.sched_priority = 20;
        scheduling = sched_setscheduler(0, SCHED_FIFO, &priority) == 0
                         ? "SCHED_FIFO 20"
                         : std::string("default (SCHED_FIFO refused: ") + std::strerror(errno) + ")";
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--realtime") {
            --i;
            continue;
        }
        if (flag == "--connections") connections = std::atoi(argv[i + 1]);
        if (flag == "--workers") workerCount = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--pairs") pairs = std::atoi(argv[i + 1]);
        if (flag == "--seconds") seconds = std::atof(argv[i + 1]);
        if (flag == "--server") serverPath = argv[i + 1];
    }

    // Every process here holds sockets: take all the descriptors the system allows. The server
    // is one process, so its hard limit caps the connections the run can hold.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    std::string limitedBy;
    const long long descriptorCap = limit.rlim_max == RLIM_INFINITY ? 1 << 30 : (long long)(limit.rlim_max) - 64;
    if (connections > descriptorCap) {
        limitedBy = "RLIMIT_NOFILE hard limit " + std::to_string(limit.rlim_max) + " per process";
        connections = int(descriptorCap);
    }
    // About 10 KB for the server and as much for the generator per connection, plus the kernel's
    // socket buffers (two sockets a connection): leave the machine a quarter of what it has.
    const long long availableKb = memAvailableKb();
    const long long perConnectionKb = 40;
    if (availableKb > 0 && (long long)(connections)*perConnectionKb > availableKb * 3 / 4) {
        connections = int(availableKb * 3 / 4 / perConnectionKb);
        limitedBy = "memory available (" + std::to_string(availableKb / 1024) + " MB)";
    }
    workerCount = std::max(workerCount, int((connections + descriptorCap - 1) / descriptorCap));
    pairs = std::min(pairs, connections / 2);
    const int cpus = int(std::thread::hardware_concurrency());
    const int serverCpu = cpus > 1 ? 1 : 0;

    // The server, on its own core.
    char dataDir[] = "/tmp/bench_signal_load-XXXXXX";
    if (!mkdtemp(dataDir)) return 1;
    int serverOut[2];
    if (pipe(serverOut) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        pinTo(serverCpu);
        dup2(serverOut[1], STDOUT_FILENO);
        close(serverOut[0]);
        const std::string data = std::string(dataDir) + "/ids.sqlite";
        const std::string maxConnections = std::to_string(connections + 100);
        execl(serverPath.c_str(), serverPath.c_str(), "--port", "0", "--data-file", data.c_str(), "--rate-limit",
              "1000000", "--rate-burst", "1000000",
              // The generator's addresses are few and all its own: lift the per-address limits.
              "--max-connections-per-address", "0", "--address-rate-limit", "1000000", "--address-rate-burst",
              "1000000", "--bindings-per-hour", "100000000", "--register-timeout", "600", "--max-connections",
              maxConnections.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(serverOut[1]);
    FILE* serverLines = fdopen(serverOut[0], "r");
    char startLine[512] = {0};
    if (!serverLines || !std::fgets(startLine, sizeof startLine, serverLines)) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    std::smatch match;
    const std::string start = startLine;
    if (!std::regex_search(start, match, std::regex("listening on ws://[^ ]+:(\\d+)"))) {
        std::fprintf(stderr, "server did not start: %s", startLine);
        return 1;
    }
    const auto port = std::uint16_t(std::stoi(match[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long long rssBeforeKb = statusKb(server, "VmRSS:");

    // The generator processes, all on the other core; each takes its own source addresses.
    pinTo(0);
    std::vector<Child> workers;
    const int addressesEach = 50;
    for (int w = 0; w < workerCount; ++w) {
        int commands[2], replies[2];
        if (pipe(commands) != 0 || pipe(replies) != 0) return 1;
        LoadWorkerPlan plan;
        plan.port = port;
        plan.connections = connections / workerCount + (w < connections % workerCount ? 1 : 0);
        plan.firstAddress = 2 + w * addressesEach;
        plan.addresses = addressesEach;
        plan.pairs = pairs / workerCount + (w < pairs % workerCount ? 1 : 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(commands[1]);
            close(replies[0]);
            _exit(runLoadWorker(plan, commands[0], replies[1]));
        }
        close(commands[0]);
        close(replies[1]);
        workers.push_back({pid, fdopen(commands[1], "w"), fdopen(replies[0], "r")});
    }

    // Phase 1: connect and register everyone.
    const auto connectStart = std::chrono::steady_clock::now();
    long long held = 0;
    for (const std::string& answer : askAll(workers, "connect")) held += std::atoll(answer.c_str() + 5);
    const double connectSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - connectStart).count();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long rssAfterKb = statusKb(server, "VmRSS:");
    const double rssPerConnection = held > 0 ? double(rssAfterKb - rssBeforeKb) * 1024.0 / double(held) : -1;

    // Phase 2: throughput, closed loop. The server's CPU time is read over the counted window.
    for (Child& worker : workers) {
        std::fprintf(worker.commands, "throughput %g\n", seconds);
        std::fflush(worker.commands);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long cpuFrom = cpuMs(server);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const long long cpuTo = cpuMs(server);
    long long relayed = 0;
    for (Child& worker : workers) {
        std::string line;
        for (int c; (c = std::fgetc(worker.replies)) != EOF && c != '\n';) line.push_back(char(c));
        relayed += std::atoll(line.c_str() + 8);
    }
    const double perSecond = double(relayed) / seconds;
    const double serverCpuShare = double(cpuTo - cpuFrom) / 1000.0 / seconds;
    const double perServerCpuSecond = cpuTo > cpuFrom ? double(relayed) / (double(cpuTo - cpuFrom) / 1000.0) : -1;

    // Phase 3: latency at fixed rates, every connection still held.
    nlohmann::ordered_json rates = nlohmann::ordered_json::array();
    std::map<int, double> p99At;
    for (const int rate : {1000, 10000}) {
        std::vector<double> latencies;
        const double each = double(rate) / workerCount;
        for (const std::string& answer : askAll(workers, "rate " + std::to_string(each) + " " + std::to_string(seconds))) {
            std::istringstream in(answer.substr(std::min<std::size_t>(answer.size(), 9)));
            for (double ms; in >> ms;) latencies.push_back(ms);
        }
        p99At[rate] = percentile(latencies, 0.99);
        rates.push_back({{"messagesPerSecond", rate},
                         {"samples", latencies.size()},
                         {"expected", (long long)(rate * seconds)},
                         {"p50RelayMs", percentile(latencies, 0.50)},
                         {"p99RelayMs", percentile(latencies, 0.99)}});
    }
    const long long heldAtEnd = held; // the workers report losses in their next answer; none expected

    nlohmann::ordered_json result{
        {"benchmark", "signal_load"},
        {"connectionsRequested", connections},
        {"connectionsLimitedBy", limitedBy.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(limitedBy)},
        {"connectionsHeld", held},
        {"generatorProcesses", workerCount},
        {"pinned", cpus > 1 ? "server on CPU 1, generator on CPU 0" : "one CPU: not pinned apart"},
        {"scheduling", scheduling},
        {"connectSeconds", connectSeconds},
        {"serverRssBytesPerConnection", rssPerConnection},
        {"pairs", pairs},
        {"relayedPerSecond", perSecond},
        {"serverCpuShare", serverCpuShare},
        {"relayedPerServerCpuSecond", perServerCpuSecond},
        {"latency", rates},
        {"goals",
         {{"connections100000", heldAtEnd >= 100000},
          {"rssAtMost10KBPerConnection", rssPerConnection >= 0 && rssPerConnection <= 10 * 1024},
          {"p99Under2msAt1000PerSecond", p99At[1000] >= 0 && p99At[1000] < 2},
          {"p99Under5msAt10000PerSecond", p99At[10000] >= 0 && p99At[10000] < 5},
          {"relay100000PerServerCpuSecond", perServerCpuSecond >= 100000}}}};
    std::printf("%s\n", result.dump().c_str());
    std::fflush(stdout);

    for (Child& worker : workers) {
        std::fprintf(worker.commands, "quit\n");
        std::fflush(worker.commands);
    }
    for (Child& worker : workers) waitpid(worker.pid, nullptr, 0);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    for (const char* name : {"/ids.sqlite", "/ids.sqlite-wal", "/ids.sqlite-shm"}) ::unlink((std::string(dataDir) + name).c_str());
    ::rmdir(dataDir);
    return 0;
}
