// Mode 0: bilinear interpolation through the gain tables or the caller's
// curves, then the colour matrix and, if enabled, edge enhancement.
#include "colour/demosaic_bilinear.h"
#include "colour/dispatch_table.h"
#include "colour/pipelines.h"
#include "colour/sensor_table.h"
#include "core/export.h"

namespace kiv::colour {
namespace {

// Turns a mosaic of 8, 10 or 12 bits into a colour image with one template; the entry points
// supply the depth, the sensor table and the matching matrix and sharpening slots. Size, sensor
// type and luma plane are settled first, because demosaicing is the first step that writes dst and
// no failure path follows it. The colour matrix and the optional sharpening then rework dst in
// place.
template <class T>
struct Slots {
    ColorMatrixFn<T> DispatchTable::*colorMatrix;
    SharpenFn<T> DispatchTable::*sharpen;
};

template <int Bits, class T>
uint32_t Mode0Convert(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                      uint32_t* result, SensorTable sensors, Slots<T> slots) {
    // The check has already set the result when it returns false.
    if (!CheckConversionSize(desc, kMinSideMode0, result)) return 0;
    const SensorEntry* sensor = FindSensor(sensors, param.sensorType);
    if (sensor == nullptr) return core::Fail(result, KIV_RESULT_UNSUPPORTED_SENSOR);
    // The caller's curves replace the gain tables only when all three are
    // given. The gain tables are evaluated in place of being built, so no
    // table memory is needed.
    ToneMap<T> map;
    if (param.lutR != nullptr && param.lutG != nullptr && param.lutB != nullptr) {
        // Curves are read as T, so their entries are bytes at 8 bits and 16-bit words at 10 and
        // 12.
        map.tables[0] = static_cast<const T*>(param.lutR);
        map.tables[1] = static_cast<const T*>(param.lutG);
        map.tables[2] = static_cast<const T*>(param.lutB);
    } else {
        map.gains[0] = param.gainR;
        map.gains[1] = param.gainG;
        map.gains[2] = param.gainB;
    }
    // At sharpness 1 no plane is taken: ok() is still true and data() is null.
    LumaPlane luma(desc, param, work == nullptr);
    if (!luma.ok()) return core::Fail(result, KIV_RESULT_OUT_OF_MEMORY);
    T* image = static_cast<T*>(dst);
    DemosaicBilinear<Bits, T>(static_cast<const T*>(src), image, desc.width, desc.height, sensor->phase, map,
                              param.channelOrder);
    const DispatchTable& table = Dispatch();
    (table.*slots.colorMatrix)(desc, image, param, sensor->matrixShift);
    // This test must stay the same as the one in the LumaPlane constructor, which leaves data()
    // null at sharpness 1.
    if (param.sharpness != 1) (table.*slots.sharpen)(desc, image, param, luma.data());
    return core::Succeed(result);
}

}  // namespace

uint32_t Mode0Convert8(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                       uint32_t* result) {
    return Mode0Convert<8, uint8_t>(desc, src, dst, work, param, result, kMode0Sensors8,
                                    {&DispatchTable::ColorMatrix8, &DispatchTable::Sharpen8});
}

uint32_t Mode0Convert10(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    // The 10- and 12-bit slots have the same type, so the compiler would accept a mix-up; depth,
    // table and slots must be kept in step by hand.
    return Mode0Convert<10, uint16_t>(desc, src, dst, work, param, result, kMode0Sensors10,
                                      {&DispatchTable::ColorMatrix10, &DispatchTable::Sharpen10});
}

uint32_t Mode0Convert12(const KIV_ImageDesc& desc, void* src, void* dst, void* work, const KIV_BayerParam& param,
                        uint32_t* result) {
    return Mode0Convert<12, uint16_t>(desc, src, dst, work, param, result, kMode0Sensors12,
                                      {&DispatchTable::ColorMatrix12, &DispatchTable::Sharpen12});
}

}  // namespace kiv::colour
