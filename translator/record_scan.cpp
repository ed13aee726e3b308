#include "translator/record_scan.hpp"

#include "records/record_walker.hpp"

namespace vemra {
namespace {

// Neither plain fields nor texts are looked at: the walk only checks their
// lengths against the input.
class Scanner final : public WalkVisitor {
 public:
  static constexpr bool kWantsPlain = false;
  static constexpr bool kWantsTexts = false;
  static constexpr bool kWantsElements = false;

  explicit Scanner(RecordScan& scan) : scan_(scan) {}

  void Dimensions(const LayoutEntry& /*entry*/, std::span<const Dimension> dims,
                  std::uint64_t /*elements*/, std::uint64_t offset, const FieldPath& path) {
    scan_.arrays.push_back({path.ToString(), dims.size(), dims.empty() ? Dimension{} : dims[0],
                            offset + sizeof(std::uint16_t) + sizeof(Dimension::count)});
  }

 private:
  RecordScan& scan_;
};

}  // namespace

RecordScan ScanRecord(ByteSource& source, const RecordLayout& layout) {
  RecordScan scan;
  Scanner scanner(scan);
  scan.size = WalkRecord(source, layout, scanner);
  return scan;
}

}  // namespace vemra
