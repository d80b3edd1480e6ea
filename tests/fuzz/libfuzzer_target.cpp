// One libFuzzer target: CORVANA_FUZZ_ENTRY names the entry function it drives.
#include "fuzz_entries.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Warnings about refused input are the expected outcome millions of times over; only a fatal
// message matters.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qInstallMessageHandler(quiet);
    static int qtArgc = 1;
    static char* qtArgv[] = {(*argc > 0) ? (*argv)[0] : const_cast<char*>("fuzz"), nullptr};
    static QCoreApplication app(qtArgc, qtArgv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    corvana::fuzz::CORVANA_FUZZ_ENTRY(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
