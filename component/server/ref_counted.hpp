#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the COM headers build on its types.
#include <unknwn.h>

#include <atomic>

// IUnknown, once for every COM object of the module: translators and class
// factories alike.
namespace vemra::server {

// The module-wide number of live COM objects, class factories included: a
// client that holds a factory must not see the module unloaded under it.
void ObjectCreated();
void ObjectDestroyed();
long LiveObjects();

// A reference-counted object with one interface. QueryInterface answers
// IUnknown and whatever Answers() accepts, always with the same pointer.
template <class Interface>
class RefCounted : public Interface {
 public:
  RefCounted() { ObjectCreated(); }
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || Answers(iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  virtual ~RefCounted() { ObjectDestroyed(); }
  // The interfaces besides IUnknown that the object answers.
  virtual bool Answers(REFIID iid) const = 0;

 private:
  std::atomic<long> references_{1};
};

}  // namespace vemra::server
