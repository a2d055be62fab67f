// Import of arbitrary host arrays: any class (the ones the library reads,
// the ones it refuses, codes the host never makes), two or more dimensions,
// any shape (also counts whose product does not fit an int, which the
// library must refuse before it reads any element), any data and an
// imaginary part or none, into records of every type and storage class,
// borrowed, taken over or copied; then exported again and copied.
//
// Checked: the record after every step; the values imported (each element
// converted by the rule of the record's type); the exported host array;
// that a STATIC record keeps its value into the next call; and the host's
// memory after every call.
#include <climits>
#include <cstring>
#include <vector>

#include "internal/elements.h"
#include "internal/records.h"
#include "support.h"

namespace {

using fuzz::require;

// The classes of the host arrays: mostly the three the library reads, then
// the two it refuses by name, then codes of no such array.
const int kClasses[] = {KA_CLASS_ARRAY, KA_CLASS_ARRAY, KA_CLASS_ARRAY, KA_CLASS_CHAR, KA_CLASS_CHAR,
                        KA_CLASS_INT32, KA_CLASS_INT32, KA_CLASS_SPARSE, KA_CLASS_CLEAR, 0, 1, 5, 20, 31, -1, 99};

// Shapes whose element count does not fit an int, the smallest just over.
const int kHugeShapes[][2] = {{46341, 46341}, {65536, 32768}, {32768, 65536}, {65536, 65536},
                              {INT_MAX, 2},   {2, INT_MAX},   {1 << 30, 3},   {INT_MAX, INT_MAX}};

int class_bytes(int cls) {
    switch (cls) {
    case KA_CLASS_ARRAY: return 8;
    case KA_CLASS_CHAR: return 2;
    case KA_CLASS_INT32: return 4;
    default: return 0;
    }
}

// What the input says the host array is; made in or outside a call.
struct HostPlan {
    int cls = KA_CLASS_ARRAY;
    std::vector<int> dims;
    bool complex = false;
    bool logical = false;
    bool huge = false;  // m and n set to a shape whose count does not fit an int
    int huge_m = 0, huge_n = 0;
    std::string name;
    std::vector<unsigned char> re;  // the real part's bytes
    std::vector<double> im;
    bool missing = false;           // no argument at all (a null array)

    int m() const { return dims[0]; }
    int64_t count() const {
        int64_t c = 1;
        for (int d : dims) c *= d;
        return c;
    }
    // The real element k read as a double by the class.
    double element(int64_t k) const {
        return krt::element_as_double(re.data(), cls == KA_CLASS_INT32 ? 4 : krt::element_size(cls), k);
    }
};

HostPlan read_plan(FuzzedDataProvider &in) {
    HostPlan s;
    s.missing = in.ConsumeIntegralInRange<int>(0, 15) == 0;
    s.cls = fuzz::pick(in, kClasses);
    const int ndims = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegralInRange<int>(3, 4) : 2;
    for (int i = 0; i < ndims; ++i) s.dims.push_back(in.ConsumeIntegralInRange<int>(0, i < 2 ? 5 : 2));
    s.complex = in.ConsumeBool();
    s.logical = in.ConsumeBool();
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        s.huge = true;
        const auto &shape = fuzz::pick(in, kHugeShapes);
        s.huge_m = shape[0];
        s.huge_n = shape[1];
    }
    s.name = in.ConsumeRandomLengthString(40);
    const int64_t count = s.count();
    const int esize = class_bytes(s.cls) != 0 ? class_bytes(s.cls) : 8;
    s.re.assign(static_cast<std::size_t>(count * esize), 0);
    for (auto &b : s.re) b = in.ConsumeIntegral<unsigned char>();
    if (s.complex)
        for (int64_t k = 0; k < count; ++k) s.im.push_back(in.ConsumeBool() ? 0.0 : fuzz::any_double(in));
    return s;
}

// A host array as the plan describes it; classes the host cannot make are
// made as class Array and then given the code.
kaArray *make_array(const HostPlan &s) {
    if (s.missing) return nullptr;
    const bool makeable = s.cls == KA_CLASS_ARRAY || s.cls == KA_CLASS_CHAR || s.cls == KA_CLASS_INT32 ||
                          s.cls == KA_CLASS_SPARSE || s.cls == KA_CLASS_CLEAR;
    kaArray *a = kaCreateNumericArray(static_cast<int>(s.dims.size()), s.dims.data(), makeable ? s.cls : KA_CLASS_ARRAY,
                                      s.complex ? 1 : 0);
    require(a != nullptr, "the host made no array");
    // The real part holds count elements of the class made (class Array
    // for the codes the host does not make): the bytes of the plan.
    if (kaGetPr(a) != nullptr && !s.re.empty()) std::memcpy(kaGetPr(a), s.re.data(), s.re.size());
    if (kaGetPi(a) != nullptr && !s.im.empty()) std::memcpy(kaGetPi(a), s.im.data(), s.im.size() * sizeof(double));
    if (s.logical) a->flags |= KA_LOGICAL;
    kaSetName(a, s.name.c_str());
    a->type = s.cls;
    if (s.huge) {
        kaSetM(a, s.huge_m);
        kaSetN(a, s.huge_n);
    }
    return a;
}

// The element k of r's real part as a double.
double record_element(const kaArray *r, int64_t k) {
    return krt::element_as_double(kaGetPr(r), krt::element_size(r->type), k);
}

// The host's element k converted to the record's element kind, as a double.
double converted(const HostPlan &s, int64_t k, int dest_size) {
    const int ssize = s.cls == KA_CLASS_INT32 ? 4 : krt::element_size(s.cls);
    double out = 0.0;
    krt::with_kind(dest_size, [&](auto dk) {
        using D = typename decltype(dk)::type;
        krt::with_kind(ssize, [&](auto sk) {
            using S = typename decltype(sk)::type;
            S v;
            std::memcpy(&v, s.re.data() + k * static_cast<int64_t>(sizeof(S)), sizeof v);
            out = krt::as_double(krt::convert<D, S>(v));
        });
    });
    return out;
}

bool same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (a != a && b != b);
}

bool same(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!same(a[k], b[k])) return false;
    return true;
}

enum class Op { Import, ImportCopy, ImportReal, ImportScalar };

// The value of an import that returned: the record holds the host's shape
// and elements, converted by the rule of its type.
void check_imported(const kaArray *r, const HostPlan &s) {
    if (s.missing || s.cls == KA_CLASS_CLEAR || s.huge || s.dims.size() > 2 || r->alloc < 0) return;
    if (class_bytes(s.cls) == 0 || !krt::is_compiler_type(r->type)) return;
    require(kaGetM(r) == s.dims[0] && kaGetN(r) == s.dims[1], "the import changed the shape");
    require(((r->flags & KA_LOGICAL) != 0) == s.logical, "the import lost the logical flag");
    const int esize = krt::element_size(r->type);
    if (r->type == CELL || r->type == STRUCT || r->type == SPARSE) return;
    const int64_t count = s.count();
    // An INT32 record takes rounded whole numbers only after the import's
    // checks; any other record takes the conversion of the element copy.
    for (int64_t k = 0; k < count; ++k) {
        const double want = converted(s, k, esize);
        require(same(record_element(r, k), want), "an imported element differs from the host's");
        if (r->type == COMPLEX) {
            const double im = s.complex ? s.im[k] : 0.0;
            require(same(static_cast<const double *>(kaGetPi(r))[k], im), "an imported imaginary element differs");
        }
    }
}

std::vector<double> snapshot(const kaArray *r) {
    std::vector<double> v;
    if (r->alloc < 0 || !krt::is_compiler_type(r->type) || kaGetPr(r) == nullptr) return v;
    const int64_t count = krt::element_count(r);
    for (int64_t k = 0; k < count; ++k) v.push_back(record_element(r, k));
    if (kaGetPi(r) != nullptr)
        for (int64_t k = 0; k < count; ++k) v.push_back(static_cast<const double *>(kaGetPi(r))[k]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    const fuzz::Baseline base = fuzz::baseline();
    const HostPlan plan = read_plan(in);
    const Op op = static_cast<Op>(in.ConsumeIntegralInRange<int>(0, 3));
    const int take = in.ConsumeIntegralInRange<int>(0, 3) == 0 ? 1 : 0;
    const int line = in.ConsumeIntegralInRange<int>(-1, 40);
    const int type = fuzz::any_type(in);
    const int scope = fuzz::any_scope(in);
    const bool never_set = in.ConsumeBool();
    const int prior_m = in.ConsumeIntegralInRange<int>(0, 3), prior_n = in.ConsumeIntegralInRange<int>(0, 3);
    const int copy_type = fuzz::numeric_type(in);
    const bool do_export = in.ConsumeBool();
    const std::string name = in.ConsumeRandomLengthString(300);

    // An argument the caller keeps is made outside the call; one handed
    // over is made inside it, as host results and data-file variables are.
    kaArray *kept = take ? nullptr : make_array(plan);
    kaArray rec = fuzz::declared(type, scope, never_set);
    kaArray *result = nullptr;
    std::vector<double> value;
    bool returned = false;

    fuzz::call(
        [&] {
            if (!never_set && (prior_m > 0 || prior_n > 0)) krtAllocateMatrix(&rec, prior_m, prior_n);
            kaArray *h = take ? make_array(plan) : kept;
            switch (op) {
            case Op::Import: krtImport(&rec, h, take, line); break;
            case Op::ImportCopy: krtImportCopy(&rec, h, take, line); break;
            case Op::ImportReal: {
                int t = -7, flags = 0;
                const double x = krtImportReal(&t, &flags, h, take, name.c_str());
                if (!plan.missing && plan.cls != KA_CLASS_CLEAR && !plan.huge)
                    require(same(x, plan.element(0)), "krtImportReal gave another value");
                return;
            }
            case Op::ImportScalar: {
                int t = -7, flags = 0;
                double im = -1.0;
                const double x = krtImportScalar(&im, &t, &flags, h, take, name.c_str());
                if (!plan.missing && plan.cls != KA_CLASS_CLEAR && !plan.huge) {
                    require(same(x, plan.element(0)), "krtImportScalar gave another value");
                    require(same(im, plan.complex ? plan.im[0] : 0.0), "krtImportScalar gave another imaginary part");
                }
                return;
            }
            }
            fuzz::check_record(&rec, "the imported record");
            check_imported(&rec, plan);
            value = snapshot(&rec);
            returned = true;
            // Only records of the compiler's types, or already in the host's
            // form, are exported: compiled code has no others.
            const bool exportable = krt::is_compiler_type(rec.type) || rec.type == KA_CLASS_ARRAY || rec.type == KA_CLASS_CHAR;
            if (do_export && exportable) {
                kaArray view;
                krtFixInternalMatrix(&view, &rec, 0);
                krtFreeMatrix(&view);
                kaArray other = fuzz::declared(copy_type, LOCAL, true);
                krtCopy(&other, &rec);
                fuzz::check_record(&other, "a copy of the imported record");
                fuzz::check_record(&rec, "the imported record after its copy");
                krtReturnValue(&result, &rec);
                if (result != nullptr) fuzz::check_host_array(result, "the exported record");
            }
        },
        base, 1, &result);
    if (result != nullptr) {
        fuzz::check_host_array(result, "the result after the call");
        kaDestroyArray(result);
    }

    // A STATIC record keeps its storage, returned or abandoned, and its
    // value into the next call.
    if (rec.scope == STATIC) fuzz::check_record(&rec, "a STATIC record after its call");
    if (rec.scope == STATIC && returned && rec.alloc >= 0 && !do_export) {
        fuzz::call(
            [&] {
                require(same(snapshot(&rec), value), "a STATIC record changed between calls");
                kaArray local = fuzz::declared(REAL, LOCAL, true);
                krtCopy(&local, &rec);
                fuzz::check_record(&local, "a copy of a STATIC record");
            },
            base);
    }
    if (kept != nullptr) kaDestroyArray(kept);
    fuzz::finish(base);
    return 0;
}
