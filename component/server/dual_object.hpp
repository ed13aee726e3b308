#pragma once

#include <atomic>
#include <new>

#include "component/server/com_server.hpp"

// IUnknown and IDispatch for an object with one dual interface, the
// dispatch side served by that interface's description in the type library.
// Implementations derive from DualObject<TheirInterface> and add the
// interface's own members.
namespace vemra::server {

template <class Interface>
class DualObject : public Interface {
 public:
  DualObject(const GUID& iid, ITypeInfo* type_info) : iid_(iid), type_info_(type_info) {
    type_info_->AddRef();
    ObjectCreated();
  }
  DualObject(const DualObject&) = delete;
  DualObject& operator=(const DualObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_)) {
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

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    type_info_->AddRef();
    *info = type_info_;
    return S_OK;
  }
  // Names are matched as the type library matches them: without regard to case.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return type_info_->GetIDsOfNames(names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* argument_error) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return type_info_->Invoke(static_cast<Interface*>(this), id, flags, params, result, exception,
                              argument_error);
  }

 protected:
  virtual ~DualObject() {
    type_info_->Release();
    ObjectDestroyed();
  }

 private:
  std::atomic<long> references_{1};
  GUID iid_;
  ITypeInfo* type_info_;
};

// ObjectImplementation::create for an Object constructed from (iid, type_info).
template <class Object>
HRESULT CreateObject(const component::ClassDescriptor& row, ITypeInfo* type_info, REFIID iid,
                     void** object) {
  auto* created = new (std::nothrow) Object(ToGuid(row.iid), type_info);
  if (created == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}

}  // namespace vemra::server
