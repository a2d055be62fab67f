// The benchmark program: the machine, the peers' configuration and the
// library's kernel level go into the report's context.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <fstream>
#include <string>

#include "internal/kernels.h"

namespace {

std::string processor_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    return "unknown";
}

}  // namespace

int main(int argc, char **argv) {
    // The OpenBLAS peer runs on one thread.
    openblas_set_num_threads(1);
    benchmark::AddCustomContext("processor", processor_name());
    benchmark::AddCustomContext("openblas", std::string(openblas_get_config()) + " core " + openblas_get_corename() +
                                                ", threads " + std::to_string(openblas_get_num_threads()));
    benchmark::AddCustomContext("krt_kernel_level",
                                krt::detected_kernel_level() >= krt::kAvx2 ? "1 (AVX2)" : "0 (portable)");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
