#include "app/completion.h"

#include <algorithm>

#include "host/commands.h"
#include "host/encoding.h"
#include "host/functions.h"
#include "host/interp.h"

namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && sameIgorName(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::vector<std::string> PromptCompletions(const std::string& word) {
    std::string text;
    if (!hostTextFromOutside(word, &text)) return {};
    std::vector<std::string> found;
    auto offer = [&](const std::string& name, const std::string& prefix, const std::string& typed) {
        if (startsWithNoCase(name, typed)) found.push_back(cp1252ToUtf8(prefix + name));
    };
    size_t colon = text.rfind(':');
    HostFolder* folder = hostExperiment().current;
    std::string folderPart, last = text;
    if (colon != std::string::npos) {
        folderPart = text.substr(0, colon + 1);
        last = text.substr(colon + 1);
        folder = hostResolveFolder(folderPart);
        if (!folder) return {};
    } else {
        hostRegisterStandardBuiltins();
        for (const auto& name : hostBuiltinNames()) offer(name, "", last);
        for (const auto& f : hostFunctions()) offer(f.name, "", last);
        for (const auto& op : hostModuleInfo().operations) offer(op.name, "", last);
        if (startsWithNoCase("root", last)) found.push_back("root:");
    }
    for (const auto& w : folder->waves) offer(w->name, folderPart, last);
    for (const auto& v : folder->numVars) offer(v.first, folderPart, last);
    for (const auto& v : folder->strVars) offer(v.first, folderPart, last);
    for (const auto& c : folder->children) offer(c->name + ":", folderPart, last);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}
