#include "setup/ModelsManager.hpp"

namespace ambrelle {

namespace {

// Until the setup-script runner is in place: a lane that cannot start.
class NoRunner final : public ModelsRunner {
public:
    bool busy() const override { return false; }
    void run(const std::map<std::string, std::string>&, Sink, Done done) override {
        if (done) done(false, "Could not start setup (error 2).");
    }
    void stop(std::function<void()> then) override {
        if (then) then();
    }
};

}  // namespace

std::shared_ptr<ModelsRunner> bootstrapModelsRunner() { return std::make_shared<NoRunner>(); }

}  // namespace ambrelle
