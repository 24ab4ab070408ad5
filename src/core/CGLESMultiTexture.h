// Several texture files drawn as one composite texture: up to three images,
// each resampled to a square RGB strip, stacked into one texture that is
// registered under a name made from the file names and shared between users.
#pragma once

#include <string>
#include <vector>

class CGLESTexture;

class CGLESMultiTexture {
public:
    // Strips in a composite texture.
    static constexpr int kCompositeStripCount = 3;
    // Edge of a strip before the maximum texture size is applied.
    static constexpr int kCompositeSize = 256;

    CGLESMultiTexture();
    virtual ~CGLESMultiTexture();

    CGLESMultiTexture(const CGLESMultiTexture &) = delete;
    CGLESMultiTexture &operator=(const CGLESMultiTexture &) = delete;

    static bool RetainSharedCompositeTexture(CGLESTexture *&composite, CGLESMultiTexture *owner);
    static bool ReleaseSharedCompositeTexture(CGLESTexture *&composite, CGLESMultiTexture *owner);

    virtual bool bindMultiTexture(const std::vector<std::string> &names);
    virtual void unBindMultiTexture();
    virtual bool bindSecondMultiTexture(const std::vector<std::string> &names);
    virtual bool unBindSecondMultiTexture();
    virtual void deleteListTextures();
    virtual void setTextureCount(int count);
    virtual int getNameCount(const std::vector<std::string> &list) const;
    virtual const char *getName(const std::vector<std::string> &list, int index) const;
    virtual CGLESTexture *getTexture(const std::vector<std::string> &list, int index, bool load);
    virtual CGLESTexture *getNamedTexture(const std::string &name, bool load);
    virtual int getListTextureUnit(const std::vector<std::string> &list, int index);
    virtual void bindTextureList(const std::vector<std::string> &list, int units[4]);
    virtual void unBindTextureList(const std::vector<std::string> &list);
    virtual void deleteTextureList(const std::vector<std::string> &list);
    virtual void rebindCompositeTextures();
    virtual void unBindCompositeTextures();
    virtual bool isSameNameList(const std::vector<std::string> &a, const std::vector<std::string> &b) const;
    virtual std::string getCompositeName(const std::vector<std::string> &list) const;
    virtual CGLESTexture *generateCompositeTexture(const std::vector<std::string> &list, int size);

    int getTextureCount() const { return _textureCount; }
    const std::vector<std::string> &getFirstNames() const { return _firstNames; }
    const std::vector<std::string> &getSecondNames() const { return _secondNames; }
    CGLESTexture *getFirstComposite() const { return _firstComposite; }
    CGLESTexture *getSecondComposite() const { return _secondComposite; }

private:
    // Binds a list's composite, making it when missing; the composite's unit or -1.
    int bindListComposite(const std::vector<std::string> &names, std::vector<std::string> &list,
                          CGLESTexture *&composite);

    int _textureCount = 4;
    int _savedTextureUnits[4] = {0, 0, 0, 0};
    std::vector<std::string> _firstNames;
    std::vector<std::string> _secondNames;
    CGLESTexture *_firstComposite = nullptr;
    CGLESTexture *_secondComposite = nullptr;
};
