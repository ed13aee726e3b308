#pragma once

#include <new>

#include "component/server/com_server.hpp"
#include "component/server/ref_counted.hpp"

// IDispatch for an object with one dual interface, served by that interface's
// description in the type library. Implementations derive from
// DualObject<TheirInterface> and add the interface's own members.
namespace vemra::server {

template <class Interface>
class DualObject : public RefCounted<Interface> {
 public:
  DualObject(const GUID& iid, ITypeInfo* type_info) : iid_(iid), type_info_(type_info) {
    type_info_->AddRef();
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
  ~DualObject() override { type_info_->Release(); }

 private:
  bool Answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_);
  }

  GUID iid_;
  ITypeInfo* type_info_;
};

// The object implementation whose objects are `Object`s, constructed from
// (default interface's IID, its type description).
template <class Object>
HRESULT CreateObject(const component::ClassDescriptor& row, ITypeInfo* type_info, REFIID iid,
                     void** object) {
  auto* created = new (std::nothrow) Object(ToGuid(row.iid), type_info);
  if (created == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = created->QueryInterface(iid, object);
  created->Release();
  return hr;
}
template <class Object>
inline constexpr component::ObjectImplementation kObjectImplementation{&CreateObject<Object>};

}  // namespace vemra::server
