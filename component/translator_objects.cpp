// The two translator classes as COM objects: one implementation of the dual
// interface, instantiated per class for its generated types, over a
// Translator of the class's kind, and the component that names them.
#include "component/translator_objects.hpp"

#include <Vemra.h>

#include <cstdint>
#include <new>

#include "component/server/bstr.hpp"
#include "component/server/dual_object.hpp"
#include "translator/translator.hpp"

namespace vemra::component {
namespace {

// The generated interface and outcome enumeration of each class, and its
// translator's kind, by the class's outcome codes.
template <class Codes>
struct Dual;
template <>
struct Dual<CdtaError> {
  using Interface = ::_CdtaTranslator;
  using Outcome = ::CdtaError;
  static const TranslatorKind& Kind() { return kCdtaKind; }
};
template <>
struct Dual<MdtaError> {
  using Interface = ::_MdtaTranslator;
  using Outcome = ::MdtaError;
  static const TranslatorKind& Kind() { return kMdtaKind; }
};

// Every member reports the translator's outcome through Error and
// ErrorDescription and answers S_OK; only a missing out pointer or exhausted
// memory gives a failure HRESULT.
template <class Codes>
class TranslatorObject final : public server::DualObject<typename Dual<Codes>::Interface> {
  using Interface = typename Dual<Codes>::Interface;
  using ComOutcome = typename Dual<Codes>::Outcome;

 public:
  using server::DualObject<Interface>::DualObject;

  HRESULT STDMETHODCALLTYPE get_TempFile(BSTR* value) override {
    return server::NewBstr(translator_.TempFile(), value);
  }
  HRESULT STDMETHODCALLTYPE get_IsTempAlive(VARIANT_BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    *value = translator_.IsTempAlive() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Error(ComOutcome* value) override {
    if (value == nullptr) return E_POINTER;
    *value = static_cast<ComOutcome>(translator_.ErrorCode());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorDescription(BSTR* value) override {
    return server::NewBstrFromUtf8(translator_.ErrorDescription(), value);
  }
  // The BSTR is taken as UTF-16 as it stands: a path outside the ANSI code
  // page reaches the file system intact.
  HRESULT STDMETHODCALLTYPE Translate(BSTR filename, VARIANT_BOOL* value) override {
    if (value == nullptr) return E_POINTER;
    // Copying the path may run out of memory: that too is an outcome of
    // Translate, left in Error, not a failure of the call.
    const PathView path(filename == nullptr ? L"" : filename, SysStringLen(filename));
    *value = translator_.Translate(path) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE KillTemp() override {
    translator_.KillTemp();
    return S_OK;
  }

 private:
  Translator translator_{Dual<Codes>::Kind()};
};

// Each translator class's COM object, by the class's outcome codes.
struct TranslatorObjects {
  template <class Codes>
  static constexpr const ObjectImplementation* For() {
    return &server::kObjectImplementation<TranslatorObject<Codes>>;
  }
};

}  // namespace

constinit const ComponentDescriptor kModuleComponent = DescribeComponent<TranslatorObjects>();

}  // namespace vemra::component
