// The two translator classes as COM objects: one implementation of the dual
// interface, instantiated per translator kind, and the component that names
// them.
#include "component/translator_objects.hpp"

#include <Vemra.h>

#include <cstdint>
#include <new>

#include "component/server/bstr.hpp"
#include "component/server/dual_object.hpp"
#include "translator/translator.hpp"

namespace vemra::component {
namespace {

// The generated interface and outcome enumeration of each kind.
template <class Traits>
struct Dual;
template <>
struct Dual<CdtaTraits> {
  using Interface = ::_CdtaTranslator;
  using Outcome = ::CdtaError;
};
template <>
struct Dual<MdtaTraits> {
  using Interface = ::_MdtaTranslator;
  using Outcome = ::MdtaError;
};

// Every member reports the translator's outcome through Error and
// ErrorDescription and answers S_OK; only a missing out pointer or exhausted
// memory gives a failure HRESULT.
template <class Traits>
class TranslatorObject final : public server::DualObject<typename Dual<Traits>::Interface> {
  using Interface = typename Dual<Traits>::Interface;
  using ComOutcome = typename Dual<Traits>::Outcome;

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
    *value = static_cast<ComOutcome>(static_cast<std::int32_t>(translator_.Error()));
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
  Translator<Traits> translator_;
};

// Each translator class's COM object, by the translator's traits.
struct TranslatorObjects {
  template <class Traits>
  static constexpr const ObjectImplementation* For() {
    return &server::kObjectImplementation<TranslatorObject<Traits>>;
  }
};

}  // namespace

constinit const ComponentDescriptor kModuleComponent = DescribeComponent<TranslatorObjects>();

}  // namespace vemra::component
