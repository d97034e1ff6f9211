/*
 * Parses a text .X file by recursive descent into a flat list of meshes. Reader checks the header,
 * splits the text into tokens and hands each object to a method for its type; frames pass their
 * combined transform down, so every mesh is stored in the coordinates of the file's root. The
 * first failure is kept in ok_ and error_, and false travels up through all callers. ParseXFile
 * then empties the scene, so a caller gets either a complete scene or an empty one.
 */
#include "gfx/XFile.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace gfx {

namespace {

constexpr int kMaxDepth = 32; // nested frames and objects

class Reader {
public:
    Reader(const char* data, std::size_t size) : p_(data), end_(data + size) {}

    bool parse(XScene* scene)
    {
        scene_ = scene;
        // The header is 16 bytes, with "xof " at offset 0 and "txt " at offset 8; the bytes
        // between and after these are not checked. Other encodings are refused here.
        if (end_ - p_ < 16 || std::memcmp(p_, "xof ", 4) != 0 || std::memcmp(p_ + 8, "txt ", 4) != 0)
            return fail("not a text .X file");
        p_ += 16;
        Matrix identity;
        for (;;) {
            Token t = next();
            // next() also returns End after an unterminated string, so the answer is ok_ and not
            // simply true.
            if (t.kind == Token::End) return ok_;
            if (t.kind != Token::Word) return fail("object expected");
            // Template declarations describe object layouts. The layouts read here are fixed in
            // the code, so declarations are skipped.
            if (t.text == "template") {
                if (!skipObject(0)) return false;
            } else if (!object(t.text, identity, nullptr, 0)) {
                return false;
            }
            if (!ok_) return false;
        }
    }

    const std::string& error() const { return error_; }

private:
    struct Token {
        enum Kind { End, Word, String, Open, Close, Separator } kind = End;
        std::string text;
    };

    bool fail(const std::string& why)
    {
        // Only the first reason is kept, because later failures are usually consequences of it.
        // The constant false result lets callers write return fail(...).
        if (ok_) error_ = why;
        ok_ = false;
        return false;
    }

    Token next()
    {
        Token t;
        // Repeats because a comment can be followed by more blanks or another comment. The cast to
        // unsigned char in the blank test keeps bytes above 127 from looking negative and being
        // skipped as blanks.
        for (;;) {
            while (p_ < end_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
            if (p_ < end_ && (*p_ == '#' || (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/'))) {
                while (p_ < end_ && *p_ != '\n') ++p_;
                continue;
            }
            break;
        }
        if (p_ >= end_) return t;
        const char c = *p_;
        if (c == '{' || c == '}' || c == ';' || c == ',') {
            ++p_;
            t.kind = c == '{' ? Token::Open : c == '}' ? Token::Close : Token::Separator;
            return t;
        }
        if (c == '"') {
            // A string runs to the next quote, with no escapes, so backslashes in a path are kept
            // as written.
            const char* q = static_cast<const char*>(std::memchr(p_ + 1, '"', std::size_t(end_ - p_ - 1)));
            if (!q) {
                fail("unterminated string");
                // Moving to the end makes further calls return End, so loops over tokens stop.
                p_ = end_;
                return t;
            }
            t.kind = Token::String;
            t.text.assign(p_ + 1, q);
            p_ = q + 1;
            return t;
        }
        // A word runs up to a blank or punctuation, so numbers are words too, and "Frame{" gives
        // the word Frame and then an opening brace.
        const char* s = p_;
        while (p_ < end_ && static_cast<unsigned char>(*p_) > ' ' && !std::strchr("{};,\"", *p_)) ++p_;
        t.kind = Token::Word;
        t.text.assign(s, p_);
        return t;
    }

    // The next token that is not a separator.
    Token value()
    {
        // Separators carry no meaning here, since counts and fixed layouts say how much to read.
        // "1.0;2.0;3.0;," therefore reads as three numbers however the separators are doubled.
        Token t;
        do t = next();
        while (t.kind == Token::Separator);
        return t;
    }

    bool number(double* out)
    {
        Token t = value();
        if (t.kind != Token::Word) return fail("number expected");
        char* stop = nullptr;
        const double v = std::strtod(t.text.c_str(), &stop);
        // The whole word must be a finite number: "1.5x", "nan" and values that overflow a double
        // are refused.
        if (stop == t.text.c_str() || *stop != '\0' || !std::isfinite(v)) return fail("bad number '" + t.text + "'");
        *out = v;
        return true;
    }

    bool real(float* out)
    {
        double v;
        // The limit lies just under the largest float, so the cast below cannot overflow. If
        // number() already failed, its more detailed message stays.
        if (!number(&v) || std::fabs(v) > 3.0e38) return fail("bad number");
        *out = static_cast<float>(v);
        return true;
    }

    bool count(std::uint32_t* out)
    {
        double v;
        if (!number(&v)) return false;
        // A double holds every 32-bit integer exactly, so the range and whole-number tests are
        // exact. 2.5 and -1 are refused before the cast.
        if (v < 0 || v > 4294967295.0 || v != std::floor(v)) return fail("bad count");
        *out = static_cast<std::uint32_t>(v);
        return true;
    }

    // A list of faces: a count, then per face its corner count and corners.
    bool faceList(std::vector<std::vector<std::uint32_t>>* faces)
    {
        std::uint32_t n;
        if (!count(&n)) return false;
        // Nothing is reserved from n. A count larger than the data fails at the first missing
        // number instead of asking for the memory up front.
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t corners;
            if (!count(&corners)) return false;
            std::vector<std::uint32_t> f;
            for (std::uint32_t k = 0; k < corners; ++k) {
                std::uint32_t index;
                if (!count(&index)) return false;
                f.push_back(index);
            }
            faces->push_back(std::move(f));
        }
        return true;
    }

    bool vectors(std::vector<Vec3>* out)
    {
        std::uint32_t n;
        if (!count(&n)) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            Vec3 v;
            if (!real(&v.x) || !real(&v.y) || !real(&v.z)) return false;
            out->push_back(v);
        }
        return true;
    }

    // After the name (if any) of an object whose body is not wanted: the whole block.
    bool skipObject(int depth)
    {
        Token t = next();
        if (t.kind == Token::Word) t = next();
        if (t.kind != Token::Open) return fail("'{' expected");
        return skipBlock(depth);
    }

    bool skipBlock(int depth)
    {
        (void)depth;
        // The caller has already read the opening brace, so counting starts at 1. Braces inside
        // quoted strings arrive as String tokens and do not count.
        int open = 1;
        while (open > 0) {
            Token t = next();
            if (!ok_) return false;
            if (t.kind == Token::End) return fail("file ends inside an object");
            if (t.kind == Token::Open) ++open;
            else if (t.kind == Token::Close) --open;
        }
        return true;
    }

    // Reads up to the object's '{'; returns its name (may be empty).
    bool openObject(std::string* name)
    {
        Token t = next();
        if (t.kind == Token::Word) {
            *name = t.text;
            t = next();
        }
        if (t.kind != Token::Open) return fail("'{' expected");
        return true;
    }

    // "{ Name }" after its '{': the name.
    bool reference(std::string* name)
    {
        Token t = next();
        if (t.kind == Token::Word) {
            *name = t.text;
            t = next();
        }
        if (t.kind != Token::Close) return fail("'}' expected after a reference");
        return true;
    }

    // Chooses the reader by type name and skips types it does not know. A mesh is passed only from
    // a material list, and then a material joins that mesh; elsewhere it is stored in named_ for
    // later references.
    bool object(const std::string& type, const Matrix& parent, XMesh* mesh, int depth)
    {
        // Frames and material lists come back here with a greater depth, so this limit bounds the
        // recursion for deeply nested input.
        if (depth > kMaxDepth) return fail("objects nested too deeply");
        if (type == "Frame") return frame(parent, depth);
        if (type == "Mesh") return meshObject(parent, depth);
        if (type == "Material") {
            XMaterial m;
            if (!material(&m, depth)) return false;
            if (mesh) mesh->materials.push_back(m);
            else named_[m.name] = m;
            return true;
        }
        return skipObject(depth);
    }

    bool frame(const Matrix& parent, int depth)
    {
        std::string name;
        if (!openObject(&name)) return false;
        Matrix world = parent;
        for (;;) {
            Token t = value();
            if (!ok_) return false;
            if (t.kind == Token::Close) return true;
            // A reference inside a frame is checked for its form and then dropped.
            if (t.kind == Token::Open) {
                std::string ignored;
                if (!reference(&ignored)) return false;
                continue;
            }
            if (t.kind != Token::Word) return fail("object expected in a frame");
            // The transform applies to the objects that follow it in this frame; those read
            // earlier were already placed with the matrix valid at that point.
            if (t.text == "FrameTransformMatrix") {
                std::string unused;
                if (!openObject(&unused)) return false;
                Matrix local;
                // The sixteen values come row by row: the seventh, i = 6, goes to m[1][2].
                for (int i = 0; i < 16; ++i)
                    if (!real(&local.m[i / 4][i % 4])) return false;
                if (value().kind != Token::Close) return fail("'}' expected after a transform");
                // Row vectors: the frame's own transform first, then its parents'.
                world = local * parent;
            } else if (!object(t.text, world, nullptr, depth + 1)) {
                return false;
            }
        }
    }

    bool material(XMaterial* m, int depth)
    {
        if (!openObject(&m->name)) return false;
        // The values have no labels in the file, so the reading order of diffuse, power, specular
        // and emissive is part of the format.
        for (float& c : m->diffuse)
            if (!real(&c)) return false;
        if (!real(&m->power)) return false;
        for (float& c : m->specular)
            if (!real(&c)) return false;
        for (float& c : m->emissive)
            if (!real(&c)) return false;
        for (;;) {
            Token t = value();
            if (!ok_) return false;
            if (t.kind == Token::Close) return true;
            if (t.kind != Token::Word) return fail("object expected in a material");
            if (t.text == "TextureFilename") {
                std::string unused;
                if (!openObject(&unused)) return false;
                Token s = value();
                if (s.kind != Token::String) return fail("texture file name expected");
                m->texture = s.text;
                if (value().kind != Token::Close) return fail("'}' expected after a texture file name");
            } else if (!skipObject(depth + 1)) {
                return false;
            }
        }
    }

    bool materialList(XMesh* mesh, int depth)
    {
        std::string unused;
        if (!openObject(&unused)) return false;
        // The list starts with its number of materials and its number of face entries. The entries
        // follow, then the materials, either written out or referenced in braces.
        std::uint32_t materials, n;
        if (!count(&materials) || !count(&n)) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t index;
            if (!count(&index)) return false;
            mesh->faceMaterials.push_back(index);
        }
        for (;;) {
            Token t = value();
            if (!ok_) return false;
            if (t.kind == Token::Close) break;
            if (t.kind == Token::Open) {
                std::string name;
                if (!reference(&name)) return false;
                // The material is copied into the mesh, and the lookup works only for names
                // defined earlier in the file.
                auto it = named_.find(name);
                if (it == named_.end()) return fail("unknown material '" + name + "'");
                mesh->materials.push_back(it->second);
            } else if (t.kind == Token::Word) {
                if (!object(t.text, Matrix(), mesh, depth + 1)) return false;
            } else {
                return fail("material expected");
            }
        }
        // Compared at the end because skipped objects add no material. The order of the materials
        // is what the face entries index.
        if (mesh->materials.size() != materials) return fail("material list does not hold its materials");
        return true;
    }

    bool meshObject(const Matrix& world, int depth)
    {
        std::string name;
        if (!openObject(&name)) return false;
        // Built locally and moved into the scene only at the end, so a mesh that fails halfway is
        // never added.
        XMesh mesh;
        if (!vectors(&mesh.positions) || !faceList(&mesh.faces)) return false;
        for (;;) {
            Token t = value();
            if (!ok_) return false;
            if (t.kind == Token::Close) break;
            if (t.kind != Token::Word) return fail("object expected in a mesh");
            std::string unused;
            if (t.text == "MeshNormals") {
                if (!openObject(&unused) || !vectors(&mesh.normals) || !faceList(&mesh.normalFaces)) return false;
                if (value().kind != Token::Close) return fail("'}' expected after the normals");
            } else if (t.text == "MeshTextureCoords") {
                std::uint32_t n;
                if (!openObject(&unused) || !count(&n)) return false;
                for (std::uint32_t i = 0; i < n; ++i) {
                    Vec2 uv;
                    if (!real(&uv.x) || !real(&uv.y)) return false;
                    mesh.texCoords.push_back(uv);
                }
                if (value().kind != Token::Close) return fail("'}' expected after the texture coordinates");
            } else if (t.text == "MeshMaterialList") {
                if (!materialList(&mesh, depth + 1)) return false;
            } else if (!skipObject(depth + 1)) {
                return false;
            }
        }
        // check must come first: it makes the indices valid and completes faceMaterials before the
        // mesh is handed over.
        return check(&mesh) && place(&mesh, world);
    }

    bool check(XMesh* mesh)
    {
        for (const auto& f : mesh->faces)
            for (std::uint32_t i : f)
                if (i >= mesh->positions.size()) return fail("face index out of range");
        // Normals have their own index lists, which must match the faces corner by corner so that
        // both can be walked together. A mesh without normals skips this.
        if (!mesh->normals.empty() || !mesh->normalFaces.empty()) {
            if (mesh->normalFaces.size() != mesh->faces.size()) return fail("normal faces do not match the faces");
            for (std::size_t f = 0; f < mesh->faces.size(); ++f) {
                if (mesh->normalFaces[f].size() != mesh->faces[f].size())
                    return fail("normal faces do not match the faces");
                for (std::uint32_t i : mesh->normalFaces[f])
                    if (i >= mesh->normals.size()) return fail("normal index out of range");
            }
        }
        if (!mesh->texCoords.empty() && mesh->texCoords.size() != mesh->positions.size())
            return fail("texture coordinates do not match the positions");
        if (!mesh->faceMaterials.empty()) {
            // More entries than faces is an error, fewer is not. A single entry for 12 faces is
            // repeated to all 12; the enclosing test guarantees that back() exists.
            if (mesh->faceMaterials.size() > mesh->faces.size()) return fail("more face materials than faces");
            // Faces the list leaves out keep the last one named.
            mesh->faceMaterials.resize(mesh->faces.size(), mesh->faceMaterials.back());
            for (std::uint32_t m : mesh->faceMaterials)
                if (m >= mesh->materials.size()) return fail("material index out of range");
        }
        return true;
    }

    bool place(XMesh* mesh, const Matrix& world)
    {
        // An identity transform is skipped, which leaves positions and normals exactly as read.
        if (!(world == Matrix())) {
            for (Vec3& p : mesh->positions) p = Vec3TransformCoord(p, world);
            Matrix inverse, normalMatrix;
            // Normals use the transposed inverse so they stay perpendicular under uneven scaling:
            // where x is scaled by 2, a normal's x is scaled by 0.5 and the length then restored.
            // If the matrix has no inverse, only the positions are transformed.
            if (MatrixInverse(inverse, world)) {
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c) normalMatrix.m[r][c] = inverse.m[c][r];
                for (Vec3& n : mesh->normals) n = Vec3Normalize(Vec3TransformNormal(n, normalMatrix));
            }
        }
        scene_->meshes.push_back(std::move(*mesh));
        return true;
    }

    // Both pointers refer to the caller's buffer, which is not copied and must stay alive while
    // parsing. It needs no terminating zero, as reads stop at end_.
    const char* p_;
    const char* end_;
    XScene* scene_ = nullptr;
    // Materials defined outside a mesh, by name; a later one with the same name replaces the
    // earlier.
    std::map<std::string, XMaterial> named_;
    bool ok_ = true;
    std::string error_;
};

} // namespace

bool ParseXFile(const char* data, std::size_t size, XScene* scene, std::string* error)
{
    *scene = XScene();
    Reader r(data, size);
    if (!r.parse(scene)) {
        // The message is optional, and on success the caller's string is left untouched.
        if (error) *error = r.error();
        *scene = XScene();
        return false;
    }
    return true;
}

} // namespace gfx
