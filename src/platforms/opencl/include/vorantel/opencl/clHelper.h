// Enumeration of the OpenCL platforms and devices of the machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vorantel/opencl/OpenCLApi.h"

namespace clHelper {

// Immutable record of one OpenCL device; made complete by getDevice or not at all.
struct Device : public std::enable_shared_from_this<Device> {
  uint64_t platformIndex = 0;
  cl_device_id clDeviceID = nullptr;
  std::string name;
  std::string vendor;
  int64_t globalMemSize = -1;
  int64_t globalCacheSize = -1;
  int64_t cacheLineSize = -1;
  int64_t localMemSize = -1;
  int64_t maxMemAllocSize = -1;
  int64_t maxComputeUnits = -1;
  int64_t maxWorkGroupSize = -1;
  int64_t vectorWidthInt = -1;
  // Clock in MHz times 2^20.
  double maxClockFrequency = -1.0;
};

struct Platform {
  Platform(cl_platform_id id, std::string vendor, std::string name, std::string version, std::string profile,
           std::string extensions, std::vector<std::shared_ptr<Device>> devices);

  std::vector<std::shared_ptr<Device>> devices;
  cl_platform_id clPlatformID = nullptr;
  std::string profile;
  std::string version;
  std::string vendor;
  std::string name;
  std::string extensions;
};

// Each throws std::runtime_error "opencl call returned error <status> in <call>" on a failed call.
unsigned getNumPlatforms();
std::shared_ptr<Platform> getPlatform(uint64_t platformIndex);
std::vector<std::shared_ptr<Device>> getDevices(cl_platform_id clPlatformID, uint64_t platformIndex);
std::shared_ptr<Device> getDevice(cl_device_id clDeviceID, uint64_t platformIndex);

// Every device of every platform that enumerates; a failing platform is skipped, a failing
// platform count gives an empty list.
std::vector<std::shared_ptr<Device>> getAllDevices();

}  // namespace clHelper
