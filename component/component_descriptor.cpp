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
        {"MdtaTranslator", kMdtaTranslatorClsid, "_MdtaTranslator", kMdtaTranslatorIid, 3, 2,
         nullptr, 0},
        {"CdtaTranslator", kCdtaTranslatorClsid, "_CdtaTranslator", kCdtaTranslatorIid, 1, 0,
         nullptr, 0},
    }},
};

}  // namespace vemra::component
