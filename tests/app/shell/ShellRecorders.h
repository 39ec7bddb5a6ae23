/*
 * Stands in for the service, sync, plugin and window interfaces, writing down what the code under
 * test asks for instead of doing it. Calls land in plain public lists in the order they came, so a
 * test can compare them directly. Service requests stay open until the test answers them, which
 * lets it look at the state between a request and its reply.
 */
#pragma once

#include "app/AppWindows.h"
#include "capture/PluginTextProcessor.h"
#include "capture/ServiceCalls.h"
#include "capture/SyncCalls.h"
#include "plugins/PluginObject.h"
#include "store/history/HistoryModel.h"

#include <functional>
#include <string>
#include <vector>

namespace tessaly {

namespace test {

// Records every request; completions wait in `pending` until the test runs them.
class RecordingService : public ServiceCalls {
public:
    void initRequest(ServiceCompletion completion) override { record("init", std::move(completion)); }
    void checkVersion(ServiceCompletion completion) override { record("version", std::move(completion)); }
    void pullStashwell(ServiceCompletion completion) override { record("pull", std::move(completion)); }
    void setFavourite(const HistoryModel& record, ServiceCompletion completion) override {
        // A record without a favourite value is noted as 0.
        favouriteValues.push_back(record.favourite().value_or(0));
        // The parameter hides the method of the same name, hence the this->.
        this->record("favourite", std::move(completion));
    }
    // The push channel calls take no completion, so they add to calls but not to pending, and the
    // two lists can differ in length.
    void connectPushChannel() override { calls.push_back("connect"); }
    void closePushChannel() override { calls.push_back("close"); }

    // Runs the oldest waiting completion with the answer.
    void answer(const ServiceAnswer& answer) {
        // Taken out of the list before it runs, because a completion may send a new request and so
        // append to pending. At least one completion must be waiting, since front() on an empty
        // vector is undefined.
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(answer);
    }

    std::vector<std::string> calls;
    std::vector<std::int64_t> favouriteValues;
    std::vector<ServiceCompletion> pending;

private:
    void record(const std::string& name, ServiceCompletion completion) {
        calls.push_back(name);
        pending.push_back(std::move(completion));
    }
};

class RecordingSync : public SyncCalls {
public:
    void favouriteProcess() override { ++favouriteRuns; }
    void syncWithType(const std::string& type) override { syncs.push_back(type); }
    int favouriteRuns = 0;
    std::vector<std::string> syncs;
};

class ListedPlugins : public PluginTextProcessor {
public:
    std::vector<PluginListing> listPlugins() override { return listing; }
    std::optional<std::string> processText(const std::string& text, const PluginObject& plugin) override {
        // Makes the plugin's work visible in the result: text "a" with a plugin named "p" gives "a
        // (p)".
        return text + " (" + plugin.plugin_name.value_or("") + ")";
    }
    std::vector<PluginListing> listing;
};

class RecordingWindows : public AppWindows {
public:
    void showSearchPanel() override { shown.push_back("search"); }
    void showSettingsWindow() override { shown.push_back("settings"); }
    // The number becomes part of the entry, so panel 2 is listed as "panel 2" and one comparison
    // covers both the call and its argument.
    void showSettingsPanel(int panel) override { shown.push_back("panel " + std::to_string(panel)); }
    void activeEncryptPanel() override { shown.push_back("encrypt"); }
    void showPluginWindow() override { shown.push_back("plugins"); }
    void showTrafficWindow() override { shown.push_back("traffic"); }
    void showWelcome(int page) override { shown.push_back("welcome " + std::to_string(page)); }
    void runLocalServer() override { shown.push_back("server"); }
    std::vector<std::string> shown;
};

}  // namespace test
}  // namespace tessaly
