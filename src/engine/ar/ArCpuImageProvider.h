#pragma once
// The side of an AR device that backs ArCpuImage handles. Implementations must be thread-safe;
// they must outlive every image they hand out.

#include <cstdint>
#include <span>

#include "engine/ar/ArTypes.h"

namespace engine {

class ArCpuImageProvider {
 public:
  virtual ~ArCpuImageProvider() = default;
  // Bytes the conversion would write, or -1 when the parameters cannot be served.
  virtual int ConvertedDataSize(uint64_t imageId, const ArConversionParams& params) = 0;
  // Writes the converted image; throws std::runtime_error when it cannot.
  virtual void Convert(uint64_t imageId, const ArConversionParams& params,
                       std::span<uint8_t> out) = 0;
  virtual void Release(uint64_t imageId) = 0;
};

}  // namespace engine
