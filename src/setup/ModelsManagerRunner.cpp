/*
 * Adapts Bootstrapper's static functions to the ModelsRunner interface, keeping no state of its
 * own, so separate instances report on and stop the same job.
 */
#include "setup/Bootstrapper.hpp"
#include "setup/ModelsManager.hpp"

namespace ambrelle {

namespace {

// Lane 1 of the setup-script runner.
class BootstrapModelsRunner final : public ModelsRunner {
public:
    bool busy() const override {
        // The lock covers only this read; the answer can be outdated once it is released.
        std::lock_guard lk(Bootstrapper::stateLock());
        return Bootstrapper::models != nullptr;
    }
    void run(const std::map<std::string, std::string>& env, Sink sink, Done done) override {
        Bootstrapper::run("models", env, std::move(sink), std::move(done));
    }
    void stop(std::function<void()> then) override { Bootstrapper::stopModels(std::move(then)); }
};

}  // namespace

std::shared_ptr<ModelsRunner> bootstrapModelsRunner() { return std::make_shared<BootstrapModelsRunner>(); }

}  // namespace ambrelle
