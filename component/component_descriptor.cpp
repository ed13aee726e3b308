#include "component/component_descriptor.hpp"

#include "component/identifiers.hpp"

namespace vemra::component {

constinit const ComponentDescriptor kComponent{
    kLibraryName,
    kLibraryDescription,
    "",
    kLibId,
    kLibraryMajor,
    kLibraryMinor,
    kLibraryLcid,
    ThreadingModel::kApartment,
    nullptr,
    {{
        {"MdtaTranslator", kMdtaTranslatorClsid, "_MdtaTranslator", kMdtaTranslatorIid, nullptr, 0},
        {"CdtaTranslator", kCdtaTranslatorClsid, "_CdtaTranslator", kCdtaTranslatorIid, nullptr, 0},
    }},
};

}  // namespace vemra::component
