/*
 * Builds Platform and Device records from the OpenCL platform and device queries. getAllDevices
 * counts the platforms and builds each one through getPlatform, which reads five text properties
 * and then the devices through getDevices and getDevice. Every OpenCL call goes through check,
 * which throws std::runtime_error carrying the status and a description of the call. Text
 * properties are read into fixed zero-filled buffers and cut at the first NUL. Only getAllDevices
 * catches errors: it returns an empty list when counting fails and skips any platform whose
 * queries throw.
 */
#include "vorantel/opencl/clHelper.h"

#include <stdexcept>
#include <utility>

namespace clHelper {

namespace {

// OpenCL rejects a query whose value does not fit the given size, so a longer text makes the query
// fail and check throw.
constexpr size_t kTextBufferSize = 10000;

void check(cl_int status, const char* call) {
  if (status != CL_SUCCESS) {
    // The call text begins with a space, giving for instance "opencl call returned error -30 in
    // GetPlatformIDs(...)".
    throw std::runtime_error("opencl call returned error " + std::to_string(status) + call);
  }
}

// Text of a query into a 10,000-byte buffer, cut at its first NUL.
std::string text_of(const std::vector<char>& buffer) {
  size_t length = 0;
  // Stops at the buffer's end when no NUL is found.
  while (length < buffer.size() && buffer[length] != '\0') {
    ++length;
  }
  return std::string(buffer.data(), length);
}

std::string platform_text(cl_platform_id id, cl_platform_info parameter, const char* call) {
  // Zero-filled, so a reply shorter than the buffer is NUL-terminated.
  std::vector<char> buffer(kTextBufferSize, '\0');
  check(clGetPlatformInfo(id, parameter, kTextBufferSize, buffer.data(), nullptr), call);
  return text_of(buffer);
}

std::string device_text(cl_device_id id, cl_device_info parameter, const char* call) {
  std::vector<char> buffer(kTextBufferSize, '\0');
  check(clGetDeviceInfo(id, parameter, kTextBufferSize, buffer.data(), nullptr), call);
  return text_of(buffer);
}

}  // namespace

Platform::Platform(cl_platform_id id, std::string vendor_, std::string name_, std::string version_,
                   std::string profile_, std::string extensions_, std::vector<std::shared_ptr<Device>> devices_)
    : devices(std::move(devices_)),
      clPlatformID(id),
      profile(std::move(profile_)),
      version(std::move(version_)),
      vendor(std::move(vendor_)),
      name(std::move(name_)),
      extensions(std::move(extensions_)) {}

unsigned getNumPlatforms() {
  cl_uint count = 0;
  // This first call only counts; getPlatform then fetches that many ids.
  check(clGetPlatformIDs(0, nullptr, &count), " in GetPlatformIDs(0,0,&numPlatforms)");
  return count;
}

std::shared_ptr<Platform> getPlatform(uint64_t platformIndex) {
  const unsigned count = getNumPlatforms();
  // Rejects an out-of-range index before any ids are fetched.
  if (platformIndex >= count) {
    throw std::runtime_error("invalid platform ID");
  }
  std::vector<cl_platform_id> ids(count);
  check(clGetPlatformIDs(count, ids.data(), nullptr), " in GetPlatformIDs(numPlatforms,clPlatformIDs,0)");
  cl_platform_id id = ids[platformIndex];

  std::string profile =
      platform_text(id, CL_PLATFORM_PROFILE, " in GetPlatformInfo(clPlatformID,0x0900,10000,buffer,0)");
  std::string version =
      platform_text(id, CL_PLATFORM_VERSION, " in GetPlatformInfo(clPlatformID,0x0901,10000,buffer,0)");
  std::string vendor =
      platform_text(id, CL_PLATFORM_VENDOR, " in GetPlatformInfo(clPlatformID,0x0903,10000,buffer,0)");
  std::string name = platform_text(id, CL_PLATFORM_NAME, " in GetPlatformInfo(clPlatformID,0x0902,10000,buffer,0)");
  std::string extensions =
      platform_text(id, CL_PLATFORM_EXTENSIONS, " in GetPlatformInfo(clPlatformID,0x0904,10000,buffer,0)");

  // A failing query on any device throws, and so fails the whole platform.
  auto devices = getDevices(id, platformIndex);
  return std::make_shared<Platform>(id, std::move(vendor), std::move(name), std::move(version), std::move(profile),
                                    std::move(extensions), std::move(devices));
}

std::vector<std::shared_ptr<Device>> getDevices(cl_platform_id clPlatformID, uint64_t platformIndex) {
  cl_uint count = 0;
  // The standard answer to a platform with no devices is CL_DEVICE_NOT_FOUND, so check throws and
  // getAllDevices leaves that platform out.
  check(clGetDeviceIDs(clPlatformID, CL_DEVICE_TYPE_ALL, 0, nullptr, &count),
        " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,0,0,&numDevices)");
  std::vector<cl_device_id> ids(count);
  check(clGetDeviceIDs(clPlatformID, CL_DEVICE_TYPE_ALL, count, ids.data(), nullptr),
        " in GetDeviceIDs(clPlatformID,0xFFFFFFFF,numDevices,clDeviceIDs,0)");
  std::vector<std::shared_ptr<Device>> devices;
  devices.reserve(count);
  for (cl_device_id id : ids) {
    devices.push_back(getDevice(id, platformIndex));
  }
  return devices;
}

std::shared_ptr<Device> getDevice(cl_device_id clDeviceID, uint64_t platformIndex) {
  auto device = std::make_shared<Device>();
  // Keeps the enumeration index so each device can be traced back to its platform.
  device->platformIndex = platformIndex;
  device->clDeviceID = clDeviceID;

  // One cl_ulong serves the four 64-bit memory queries, and each result is cast to int64_t.
  cl_ulong value64 = 0;
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(value64), &value64, nullptr),
        " in GetDeviceInfo(clDeviceID,0x101F, sizeof(device->globalMemSize),&device->globalMemSize,0)");
  device->globalMemSize = static_cast<int64_t>(value64);
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_GLOBAL_MEM_CACHE_SIZE, sizeof(value64), &value64, nullptr),
        " in GetDeviceInfo(clDeviceID,0x101E, sizeof(device->globalCacheSize),&device->globalCacheSize,0)");
  device->globalCacheSize = static_cast<int64_t>(value64);
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_LOCAL_MEM_SIZE, sizeof(value64), &value64, nullptr),
        " in GetDeviceInfo(clDeviceID,0x1023, sizeof(device->localMemSize),&device->localMemSize,0)");
  device->localMemSize = static_cast<int64_t>(value64);
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(value64), &value64, nullptr),
        " in GetDeviceInfo(clDeviceID,0x1010, sizeof(device->maxMemAllocSize),&device->maxMemAllocSize,0)");
  device->maxMemAllocSize = static_cast<int64_t>(value64);

  cl_uint maxComputeUnits = 0;
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(maxComputeUnits), &maxComputeUnits, nullptr),
        " in GetDeviceInfo(clDeviceID,0x1002, sizeof(maxComputeUnits),&maxComputeUnits,0)");
  device->maxComputeUnits = maxComputeUnits;

  cl_uint maxClockFrequency = 0;
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_MAX_CLOCK_FREQUENCY, sizeof(maxClockFrequency), &maxClockFrequency,
                        nullptr),
        " in GetDeviceInfo(clDeviceID,0x100C, sizeof(maxClockFrequency),&maxClockFrequency,0)");
  // OpenCL reports the clock in MHz, and the value is multiplied by 1048576 here: 1500 becomes
  // 1572864000.0.
  device->maxClockFrequency = static_cast<double>(maxClockFrequency) * 1048576.0;

  cl_uint vectorWidthInt = 0;
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_PREFERRED_VECTOR_WIDTH_INT, sizeof(vectorWidthInt), &vectorWidthInt,
                        nullptr),
        " in GetDeviceInfo(clDeviceID,0x1008, sizeof(vectorWidthInt),&vectorWidthInt,0)");
  device->vectorWidthInt = vectorWidthInt;

  cl_uint cacheLineSize = 0;
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_GLOBAL_MEM_CACHELINE_SIZE, sizeof(cacheLineSize), &cacheLineSize,
                        nullptr),
        " in GetDeviceInfo(clDeviceID,0x101D, sizeof(cacheLineSize),&cacheLineSize,0)");
  device->cacheLineSize = cacheLineSize;

  // This query answers a size_t, so the variable must be size_t to match the size passed.
  size_t maxWorkGroupSize = 0;
  check(clGetDeviceInfo(clDeviceID, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxWorkGroupSize), &maxWorkGroupSize,
                        nullptr),
        " in GetDeviceInfo(clDeviceID,0x1004, sizeof(maxWorkGroupSize),&maxWorkGroupSize,0)");
  device->maxWorkGroupSize = static_cast<int64_t>(maxWorkGroupSize);

  device->name = device_text(clDeviceID, CL_DEVICE_NAME, " in GetDeviceInfo(clDeviceID,0x102B, 10000,buffer,0)");
  device->vendor = device_text(clDeviceID, CL_DEVICE_VENDOR, " in GetDeviceInfo(clDeviceID,0x102C, 10000,buffer,0)");
  return device;
}

std::vector<std::shared_ptr<Device>> getAllDevices() {
  std::vector<std::shared_ptr<Device>> result;
  unsigned count = 0;
  try {
    // If the platforms cannot even be counted, the result is an empty list and nothing is thrown.
    count = getNumPlatforms();
  } catch (const std::runtime_error&) {
    return result;
  }
  for (unsigned index = 0; index < count; ++index) {
    try {
      auto platform = getPlatform(index);
      // Devices are appended in platform order, and within a platform in the order OpenCL listed
      // them.
      result.insert(result.end(), platform->devices.begin(), platform->devices.end());
    } catch (const std::runtime_error&) {
      // A platform that does not enumerate is left out.
    }
  }
  return result;
}

}  // namespace clHelper
