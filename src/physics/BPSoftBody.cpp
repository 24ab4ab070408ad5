/*
 * Turns a triangle mesh into a Bullet soft body and copies the simulated shape back into the mesh
 * for drawing. The constructor that takes a buffer only records a build request; setupOnGLThread
 * carries it out, creating the body, giving it mass and settings, and moving it to the node's
 * pose. From then on the nodes hold world coordinates, so drawing uses an identity model matrix
 * and bounds come from the body. Node i has to stay paired with vertex i, as the copy back relies
 * on that order. Without a soft body, the matrix and bounds queries fall back to the base class.
 */
#include "physics/BPSoftBody.h"

#include "physics/BPObject.h"
#include "physics/BPSoftWorld.h"

#include "core/CGLESVertexBuffer.h"
#include "core/CGLESVertexBufferManager.h"
#include "core/CMisc.h"
#include "core/GLES2.h"
#include "geometry/CGLESBoundaryBox.h"

#include <BulletSoftBody/btSoftBody.h>

#include <algorithm>
#include <vector>

namespace {

using Vertex = CGLESVertexBuffer::Vertex;

// Whether every node lies on a face of some area. Masses taken from face
// areas give any other node an infinite inverse mass, which turns the
// simulation into NaN.
bool hasAreaAtEveryNode(const btSoftBody *softBody) {
    // One sum per node, indexed by the node's offset in the contiguous node array. The cross
    // product is twice the face's area, but only its being above zero matters: corners (0,0,0),
    // (1,0,0), (0,1,0) add 1 to each of their nodes, while a triangle collapsed to a line adds 0.
    std::vector<btScalar> area((size_t)softBody->m_nodes.size(), 0.0f);
    for (int i = 0; i < softBody->m_faces.size(); i++) {
        const btSoftBody::Face &face = softBody->m_faces[i];
        btScalar twiceArea = (face.m_n[1]->m_x - face.m_n[0]->m_x).cross(face.m_n[2]->m_x - face.m_n[0]->m_x).length();
        for (const btSoftBody::Node *node : face.m_n) {
            area[(size_t)(node - &softBody->m_nodes[0])] += twiceArea;
        }
    }
    return std::all_of(area.begin(), area.end(), [](btScalar a) { return a > 0.0f; });
}

} // namespace

BPSoftBody::BPSoftBody() = default;

BPSoftBody::BPSoftBody(GLKVector3 position, GLKQuaternion rotation, float scale)
    : BPCollisionBody(2, 0, position, rotation, scale, -1.0f) {}

// The base class is given mass -1 whatever the argument; the requested mass travels in the build
// request. With a null or unmodifiable buffer, or a name that is not accepted, no request is made
// and setupPhysics does nothing.
BPSoftBody::BPSoftBody(CGLESVertexBuffer *buffer, int32_t mode, GLKVector3 position, float mass, GLKQuaternion rotation,
                       float scale)
    : BPCollisionBody(2, 0, position, rotation, scale, -1.0f) {
    if (buffer != nullptr && buffer->isModifiable() && setVertexBufferName(buffer->getName().c_str())) {
        requestBuild(mode, mass, scale);
    }
}

BPSoftBody::~BPSoftBody() {
    if (getVertexBufferName() != nullptr) {
        // The name is what identifies the buffer to the manager, so it is cleared only after the
        // release.
        CGLESVertexBufferManager::ReleaseVertexBuffer(getVertexBufferNameString());
        assignVertexBufferName(std::string());
    }
}

void BPSoftBody::requestBuild(int32_t mode, float mass, float scale) {
    _buildPending = true;
    _buildMode = mode;
    _buildMass = mass;
    _buildScale = scale;
}

void BPSoftBody::setupOnGLThread() {
    BPCollisionBody::setupOnGLThread();
    setupPhysics();
}

void BPSoftBody::setupPhysics() {
    if (!_buildPending || getSoftBody() != nullptr || getVertexBufferName() == nullptr) {
        return;
    }
    // Cleared before the attempt, so a build that fails is not tried again until requestBuild is
    // called. A call stopped by the check above leaves the request pending.
    _buildPending = false;
    CGLESVertexBuffer *buffer = CGLESVertexBufferManager::FindVertexBuffer(getVertexBufferNameString());
    initWithCGLESVertexBuffer(buffer, _buildMode, _buildMass, _buildScale);
    btSoftBody *softBody = getSoftBody();
    if (softBody != nullptr) {
        GLKQuaternion q = GLKQuaternionNormalize(GLES2Node::getRotation());
        GLKVector3 p = GLES2Node::getPosition();
        // The nodes were created from raw mesh positions; this moves them to the node's place in
        // the world. It happens once, and afterwards the simulation moves them.
        softBody->transform(btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z)));
    }
}

btSoftBody *BPSoftBody::getSoftBody() const {
    btCollisionObject *object = getCollisionObjectOfNode();
    return object != nullptr ? btSoftBody::upcast(object) : nullptr;
}

bool BPSoftBody::isOnGLThread() const {
    GLES2 *gl = GLES2::getInstance();
    return gl != nullptr && gl->checkGLThread(__FILE__, __LINE__, true);
}

void BPSoftBody::initWithCGLESVertexBuffer(CGLESVertexBuffer *buffer, int32_t mode, float mass, float /*scale*/) {
    if (buffer == nullptr || !isOnGLThread()) {
        return;
    }
    if (!buffer->isModifiable()) {
        CMisc::Print("Error BPSoftBody::initWithCGLESVertexBuffer: CGLESVertexBuffer isn't able to modify.\n");
        return;
    }
    int64_t count = 0;
    uint64_t bytes = 0;
    void *memory = buffer->getVertexBufferMem(&count, &bytes);
    // The count must fit the memory in whole vertices, or the copy in createSoftBody would read
    // past its end.
    if (memory == nullptr || count <= 0 || (uint64_t)count > bytes / CGLESVertexBuffer::VERTEX_STRIDE) {
        return;
    }
    btSoftBody *softBody = createSoftBody(memory, count, mode);
    if (softBody == nullptr) {
        return;
    }
    // A mass of -1 asks for one worked out from the bounding box at density 1: a 2 x 1 x 0.5 mesh
    // weighs 1. Other masses that are not positive end up as 1 through the check that follows.
    if (mass == -1.0f) {
        GLKVector3 min, max;
        buffer->getBounds(&min, &max);
        GLKVector3 size = GLKVector3Subtract(max, min);
        mass = size.x * size.y * size.z;
    }
    // Flat meshes have no volume; a soft body without mass has infinite
    // inverse node masses and turns the simulation into NaN.
    if (!(mass > 0.0f)) {
        mass = 1.0f;
    }
    // The node keeps the mass it was given (-1 stays -1); the body has the
    // mass worked out here.
    configureSoftBody(softBody, mass);
    setBPObject(new BPObject(this, softBody, nullptr, false));
}

btSoftBody *BPSoftBody::createSoftBody(const void *vertexData, int64_t vertexCount, int32_t mode) {
    // At least one triangle: nodes without faces have nothing to weigh.
    if (!isOnGLThread() || vertexData == nullptr || vertexCount < 3 || vertexCount > INT32_MAX) {
        return nullptr;
    }
    // The body needs the soft world's shared info; a null world or one of another type fails the
    // cast, and nothing is built.
    BPSoftWorld *world = dynamic_cast<BPSoftWorld *>(getWorld());
    if (world == nullptr) {
        return nullptr;
    }
    CMISC_FAIL_IF_MSG(mode == 0, "a soft body is made of triangles, not of a hull", nullptr);
    if (mode != 1) {
        return nullptr;
    }
    const auto *vertices = static_cast<const Vertex *>(vertexData);
    std::vector<btVector3> positions((size_t)vertexCount);
    for (int64_t i = 0; i < vertexCount; i++) {
        positions[(size_t)i].setValue(vertices[i].position[0], vertices[i].position[1], vertices[i].position[2]);
    }
    // Every triangle has nodes of its own, so no edge is shared and each gets
    // its three links directly (no table of node pairs, which grows with the
    // square of the vertex count).
    // Whole triangles only: vertices after the last one get no node, so the
    // node count no longer matches the buffer and the update leaves it alone.
    const int triangles = (int)(vertexCount / 3);
    // Bullet copies the positions into its nodes, so the vector may go afterwards. The null mass
    // array gives every node mass 1 until configureSoftBody sets the total. Ten vertices make 3
    // triangles and 9 nodes.
    btSoftBody *softBody = new btSoftBody(world->getSoftBodyWorldInfo(), 3 * triangles, positions.data(), nullptr);
    for (int t = 0; t < triangles; t++) {
        const int node[3] = {3 * t, 3 * t + 1, 3 * t + 2};
        // j trails k around the triangle, giving the links 2-0, 0-1 and 1-2; for the second
        // triangle they are 5-3, 3-4 and 4-5.
        for (int j = 2, k = 0; k < 3; j = k++) {
            softBody->appendLink(node[j], node[k]);
        }
        softBody->appendFace(node[0], node[1], node[2]);
    }
    // Shuffles links and faces so the solver does not favour the order in which they were added.
    // Nodes keep their order, which updateVertexBuffer needs.
    softBody->randomizeConstraints();
    return softBody;
}

void BPSoftBody::configureSoftBody(btSoftBody *softBody, float mass) {
    if (softBody == nullptr) {
        return;
    }
    // Spread by face area; evenly where some node has no area to weigh.
    softBody->setTotalMass(mass, hasAreaAtEveryNode(softBody));
    softBody->randomizeConstraints();
    // Records the current shape, without volume but with a frame, as the rest pose that kMT pulls
    // toward. The pose weighs nodes by their mass, so the total mass has to be set before this.
    softBody->setPose(false, true);
    softBody->m_cfg.kVCF = 10.0f;
    softBody->m_cfg.kVC = 0.5f;
    softBody->m_cfg.kDF = 0.5f;
    softBody->m_cfg.kMT = 0.5f;
    softBody->m_cfg.kSHR = 0.1f;
    // Position solver passes per step: more make the links stiffer and cost more time.
    softBody->m_cfg.piterations = 5;
}

void BPSoftBody::updateVertexBuffer() {
    if (getVertexBufferName() == nullptr) {
        return;
    }
    btSoftBody *softBody = getSoftBody();
    CGLESVertexBuffer *buffer = softBody != nullptr ? resolveVertexBuffer() : nullptr;
    if (buffer == nullptr || !buffer->isModifiable()) {
        return;
    }
    int64_t count = 0;
    uint64_t bytes = 0;
    auto *vertices = static_cast<Vertex *>(buffer->getVertexBufferMem(&count, &bytes));
    if (vertices == nullptr || count <= 0 || (uint64_t)count > bytes / CGLESVertexBuffer::VERTEX_STRIDE) {
        return;
    }
    // A buffer without a valid VBO gets one from its present memory, and this call ends there; the
    // simulated positions are written from the next call on.
    if (!CGLESVertexBufferManager::IsValidVertexBuffer(buffer)) {
        CGLESVertexBufferManager::GenerateVBOFromVertexBufferMem(buffer);
        return;
    }
    // Vertices and nodes are paired by index, so with differing counts, such as 10 vertices and 9
    // nodes, the mesh is left as it is.
    if (softBody->m_nodes.size() != count) {
        return;
    }
    bool changed = false;
    for (int64_t t = 0; t + 2 < count; t += 3) {
        const btVector3 &p0 = softBody->m_nodes[(int)t].m_x;
        const btVector3 &p1 = softBody->m_nodes[(int)t + 1].m_x;
        const btVector3 &p2 = softBody->m_nodes[(int)t + 2].m_x;
        // One flat normal for all three corners, with a length of twice the triangle's area:
        // (0,0,0), (2,0,0), (0,2,0) give (0,0,4).
        const btVector3 n = (p1 - p0).cross(p2 - p0);
        const btVector3 *p[3] = {&p0, &p1, &p2};
        for (int k = 0; k < 3; k++) {
            Vertex &v = vertices[t + k];
            const float values[6] = {p[k]->x(), p[k]->y(), p[k]->z(), n.x(), n.y(), n.z()};
            float *targets[6] = {&v.position[0], &v.position[1], &v.position[2],
                                 &v.normal[0],   &v.normal[1],   &v.normal[2]};
            for (int i = 0; i < 6; i++) {
                // Comparing before writing leaves changed false for a body at rest, which spares
                // the buffer update below.
                if (*targets[i] != values[i]) {
                    *targets[i] = values[i];
                    changed = true;
                }
            }
        }
    }
    if (changed) {
        buffer->updateVertexBufferMem();
    }
}

void BPSoftBody::drawContents(GLES2Renderer *renderer, bool wireframe, GLKMatrix4 worldMatrix) {
    // Has to come before the base class draws, or the frame would show the previous shape.
    updateVertexBuffer();
    BPCollisionBody::drawContents(renderer, wireframe, worldMatrix);
}

// The vertices already hold world positions once the body exists. Applying the node's matrix as
// well would place them twice: a body at x = 5 would be drawn near x = 10.
GLKMatrix4 BPSoftBody::getModelMatrix(bool withTranslation) const {
    if (getSoftBody() != nullptr) {
        return GLKMatrix4Identity;
    }
    return BPCollisionBody::getModelMatrix(withTranslation);
}

// Corners (0,0,0) and (2,4,6) give centre (1,2,3) and size (2,4,6). The parent matrix is applied
// to the centre only; the size stays that of the body's box. Either output may be null.
bool BPSoftBody::getWorldBounds(GLKVector3 *centre, GLKVector3 *size, const GLKMatrix4 *parent) const {
    btSoftBody *softBody = getSoftBody();
    if (softBody == nullptr) {
        return BPCollisionBody::getWorldBounds(centre, size, parent);
    }
    btVector3 min, max;
    softBody->getAabb(min, max);
    btVector3 c = (min + max) * 0.5f;
    GLKVector3 middle = GLKVector3Make(c.x(), c.y(), c.z());
    if (centre != nullptr) {
        *centre = parent != nullptr ? GLKMatrix4MultiplyAndProjectVector3(*parent, middle) : middle;
    }
    if (size != nullptr) {
        *size = GLKVector3Make(max.x() - min.x(), max.y() - min.y(), max.z() - min.z());
    }
    return true;
}

// The sphere encloses the box from getWorldBounds, its radius being half the diagonal: size
// (2,4,4) has a diagonal of 6 and gives radius 3.
bool BPSoftBody::getWorldBoundingSphere(GLKVector3 *centre, float *radius, const GLKMatrix4 *parent) const {
    if (getSoftBody() == nullptr) {
        return BPCollisionBody::getWorldBoundingSphere(centre, radius, parent);
    }
    GLKVector3 size;
    getWorldBounds(centre, &size, parent);
    if (radius != nullptr) {
        *radius = GLKVector3Length(size) * 0.5f;
    }
    return true;
}

void BPSoftBody::drawBoundingBox(GLKMatrix4 matrix) {
    if (getSoftBody() == nullptr) {
        BPCollisionBody::drawBoundingBox(matrix);
        return;
    }
    GLKVector3 centre, size;
    if (isVisible() && getWorldBounds(&centre, &size, nullptr)) {
        // The box is already in world coordinates, so the matrix argument serves only the base
        // class path.
        drawWireGeometry(CGLESBoundaryBox::getStandardGeometry(), centre, size, 0.0f, 1.0f, 0.0f, 1.0f);
    }
}
