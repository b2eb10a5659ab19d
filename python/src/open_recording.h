// The open recording every Python object of it shares (_velmora.Recording), and how its
// readers reach it without holding the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "src/heka/recording.h"

namespace velmora_python {

// An open recording shared by every Python object of it. Every lock is taken with the GIL
// released: a reader that waits for the GIL while it holds the lock would otherwise block a
// close() that holds the GIL.
class OpenRecording {
public:
    explicit OpenRecording(heka::Recording recording)
        : recording_(std::make_unique<heka::Recording>(std::move(recording))) {}

    // f(recording) under the shared lock, without the GIL; its result must not be a Python object.
    template <class F>
    auto withRecording(F&& f) const {
        std::optional<std::invoke_result_t<F, const heka::Recording&>> result;
        {
            pybind11::gil_scoped_release released;
            std::shared_lock lock(mutex_);
            if (recording_) result.emplace(f(*recording_));
        }
        if (!result) throw pybind11::value_error("I/O operation on a closed recording");
        return std::move(*result);
    }

    // Waits for the reads under way, then closes the data file and frees the trees.
    void close() {
        std::unique_ptr<heka::Recording> closing;
        {
            pybind11::gil_scoped_release released;
            std::unique_lock lock(mutex_);
            closing = std::move(recording_);
            closing.reset();
        }
    }

    bool closed() const {
        pybind11::gil_scoped_release released;
        std::shared_lock lock(mutex_);
        return !recording_;
    }

private:
    mutable std::shared_mutex mutex_;
    std::unique_ptr<heka::Recording> recording_;
};

}  // namespace velmora_python
