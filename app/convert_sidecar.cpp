#include "app/convert_sidecar.h"

#include <cctype>
#include <map>
#include <optional>
#include <string_view>

#include "host/encoding.h"

namespace {

// File-system paths are bytes: what is no UTF-8 becomes U+FFFD, so that the JSON stays valid.
std::string validUtf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        auto b = static_cast<unsigned char>(bytes[i]);
        size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        if (ok && n == 2) ok = b >= 0xC2;
        if (ok) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::string text(std::string_view s) { return jsonQuote(validUtf8(s)); }

std::string texts(const std::vector<std::string>& list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + text(list[i]);
    return out + "]";
}

// The record's fields in order, each as "key": value; an Igor output has no NWB fields.
std::vector<std::pair<std::string, std::string>> fields(const ConversionRecord& r) {
    std::vector<std::pair<std::string, std::string>> f = {
        {"input", "{\"path\": " + text(r.input) + ", \"bytes\": " + std::to_string(r.inputBytes) +
                      ", \"sha256\": " + text(r.inputSha256) + "}"},
        {"output", text(r.output)},
        {"velmora_version", text(r.velmoraVersion)},
    };
    if (!r.nwbVersion.empty()) f.emplace_back("nwb_version", text(r.nwbVersion));
    if (!r.timeZone.empty()) f.emplace_back("time_zone", text(r.timeZone));
    f.emplace_back("counts", "{\"series\": " + std::to_string(r.series) + ", \"sweeps\": " + std::to_string(r.sweeps) +
                                 ", \"traces\": " + std::to_string(r.traces) + "}");
    f.emplace_back("warnings", texts(r.warnings));
    return f;
}

// ---- reading: a small JSON parser, enough for the sidecars this program writes ----------------
class Json {
public:
    explicit Json(std::string_view s) : s_(s) {}

    // The strings of the document by their key paths ("input.sha256"); false on malformed JSON.
    bool parse(std::map<std::string, std::string>* strings) {
        out_ = strings;
        if (!value("")) return false;
        space();
        return at_ == s_.size();
    }

private:
    void space() {
        while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
    }
    bool eat(char c) {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    std::optional<std::string> string() {
        if (!eat('"')) return std::nullopt;
        std::string out;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) return std::nullopt;
            char e = s_[at_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u':  // kept as written: only the hashes and versions are compared
                    if (at_ + 4 > s_.size()) return std::nullopt;
                    out += "\\u" + std::string(s_.substr(at_, 4));
                    at_ += 4;
                    break;
                default: out += e;
            }
        }
        if (at_ >= s_.size()) return std::nullopt;
        ++at_;
        return out;
    }
    bool value(const std::string& path) {
        if (++depth_ > 32) return false;
        space();
        bool ok = false;
        if (at_ >= s_.size()) {
        } else if (s_[at_] == '{') {
            ++at_;
            ok = true;
            if (!eat('}')) {
                do {
                    std::optional<std::string> key = string();
                    ok = key && eat(':') && value(path.empty() ? *key : path + "." + *key);
                } while (ok && eat(','));
                ok = ok && eat('}');
            }
        } else if (s_[at_] == '[') {
            ++at_;
            ok = true;
            if (!eat(']')) {
                do ok = value(path + "[]");
                while (ok && eat(','));
                ok = ok && eat(']');
            }
        } else if (s_[at_] == '"') {
            std::optional<std::string> v = string();
            if (v) (*out_)[path] = *v;
            ok = v.has_value();
        } else {
            size_t start = at_;
            while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '-' ||
                                       s_[at_] == '+' || s_[at_] == '.'))
                ++at_;
            ok = at_ > start;
        }
        --depth_;
        return ok;
    }

    std::string_view s_;
    size_t at_ = 0;
    int depth_ = 0;
    std::map<std::string, std::string>* out_ = nullptr;
};

}  // namespace

std::string sidecarJson(const ConversionRecord& record) {
    std::string out = "{\n";
    auto f = fields(record);
    for (size_t i = 0; i < f.size(); ++i) out += "  " + jsonQuote(f[i].first) + ": " + f[i].second + (i + 1 < f.size() ? ",\n" : "\n");
    return out + "}\n";
}

std::string manifestLine(const ConversionRecord& record, const std::string& status, const std::string& error) {
    std::string out = "{\"status\": " + jsonQuote(status);
    if (!error.empty()) out += ", \"error\": " + text(error);
    for (const auto& [key, value] : fields(record)) out += ", " + jsonQuote(key) + ": " + value;
    return out + "}";
}

bool readSidecar(const std::string& json, SidecarIdentity* identity) {
    std::map<std::string, std::string> strings;
    if (!Json(json).parse(&strings)) return false;
    auto sha = strings.find("input.sha256");
    auto version = strings.find("velmora_version");
    if (sha == strings.end() || version == strings.end()) return false;
    identity->inputSha256 = sha->second;
    identity->velmoraVersion = version->second;
    return true;
}

std::string sidecarPath(const std::string& output) {
    std::string trimmed = output;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed + ".json";
}
