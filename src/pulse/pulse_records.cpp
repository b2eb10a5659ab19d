#include "src/pulse/pulse_records.h"

#include <algorithm>
#include <cstring>

namespace pulse {

void copyRecordFields(std::span<const Field> fields, const unsigned char* fileRecord, void* record,
                      bool swap) {
    auto* out = static_cast<unsigned char*>(record);
    for (const Field& f : fields) {
        const unsigned char* src = fileRecord + f.fileOffset;
        unsigned char* dst = out + f.memberOffset;
        if (f.type == FieldType::kText) {
            size_t n = 0;
            while (n < f.width && src[n] != 0) ++n;
            std::memcpy(dst, src, n);
            std::memset(dst + n, 0, f.width + 1u - n);
            continue;
        }
        unsigned char value[8];
        std::memcpy(value, src, f.width);
        if (swap) std::reverse(value, value + f.width);
        std::memcpy(dst, value, f.width);
    }
}

}  // namespace pulse
