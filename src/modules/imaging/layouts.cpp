// Layouts and colours: what an image's bands and interpretation make of it, and the conversions
// between them (RGB, RGBA, grey, CMYK, a palette mark, an embedded profile).
#include "modules/imaging/imageParts.h"

using vips::VError;
using vips::VImage;

namespace vimage {

// The mark comes off a copy, since a change of metadata in place would reach whoever else holds
// the image. The pixels are untouched.
VImage withoutPaletteMark(const VImage& image) {
    if (!image.get_typeof(PALETTE_FIELD)) return image;
    VImage copy = image.copy();
    copy.remove(PALETTE_FIELD);
    return copy;
}

namespace {
// The number of a fully opaque alpha; cmykToRGB also takes it as the full scale of an ink.
double maxAlpha(const VImage& image) {
    return image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
}

// CMYK to RGB: through the embedded profile when there is one, else by the plain formula
// R = (255 - C)(255 - K) / 255 (and so on), extra bands kept.
VImage cmykToRGB(const VImage& input) {
    VImage image = input;
    if (image.get_typeof(VIPS_META_ICC_NAME)) {
        try {
            VImage out = image.icc_transform("srgb", VImage::option()
                                                         ->set("embedded", true)
                                                         ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                                         ->set("depth", 8));
            // libvips may share an operation's result, so metadata is changed only on a copy. The
            // profile goes because the numbers are now plain sRGB.
            out = out.copy();
            out.remove(VIPS_META_ICC_NAME);
            return out;
        } catch (const VError&) {
            vips_error_clear();  // an unusable profile: fall back on the formula
        }
    }
    // The formula below counts in 0 to 255: a 16-bit ink of 65535 times 255/65535 becomes 255.
    if (image.format() != VIPS_FORMAT_UCHAR) image = (image * (255.0 / maxAlpha(image))).cast(VIPS_FORMAT_UCHAR);
    VImage cmy = image.extract_band(0, VImage::option()->set("n", 3));
    VImage k = image.extract_band(3);
    // libvips computes this in a wider format, so the product does not overflow 8 bits. C = 100
    // and K = 50 give 155 * 205 / 255 = 124.6, rounded to 125.
    VImage rgb = ((255 - cmy) * (255 - k) / 255).rint().cast(VIPS_FORMAT_UCHAR);
    // With five bands, the one after K is joined on as the fourth, where RGBA has its alpha.
    if (image.bands() > 4) rgb = rgb.bandjoin(image.extract_band(4, VImage::option()->set("n", image.bands() - 4)));
    // Relabels without converting; still labelled CMYK, the numbers would be converted a second
    // time by colourspace in toRGB or toRGBA.
    rgb = rgb.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (rgb.get_typeof(VIPS_META_ICC_NAME)) rgb.remove(VIPS_META_ICC_NAME);
    return rgb;
}
}  // namespace

bool isCMYK(const VImage& image) { return image.interpretation() == VIPS_INTERPRETATION_CMYK; }

// CMYK goes back untouched because cmykToRGB needs its profile later.
VImage profileApplied(const VImage& input) {
    if (isCMYK(input) || !input.get_typeof(VIPS_META_ICC_NAME)) return input;
    VImage image = input;
    // Taken before the transform, whose sRGB output has three colour bands even for a grey input.
    const bool grey = image.bands() <= 2;
    try {
        image = image.icc_transform("srgb", VImage::option()
                                                ->set("embedded", true)
                                                ->set("intent", VIPS_INTENT_PERCEPTUAL)
                                                ->set("depth", image.format() == VIPS_FORMAT_USHORT ? 16 : 8));
        if (grey)
            image = image.colourspace(image.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W);
    } catch (const VError&) {
        vips_error_clear();  // a broken profile: keep the numbers as they are
    }
    // Reached after a failed transform too, so that no later step tries the broken profile again.
    image = image.copy();
    image.remove(VIPS_META_ICC_NAME);
    return image;
}

bool hasAlpha(const VImage& image) { return image.has_alpha(); }

// The mark is tested first: a marked image still has ordinary bands and would otherwise pass for
// "RGB" or "L".
QString layout(const VImage& image) {
    if (image.get_typeof(PALETTE_FIELD)) return "P";
    if (image.format() != VIPS_FORMAT_UCHAR) return "other";
    const VipsInterpretation interpretation = image.interpretation();
    switch (image.bands()) {
        case 1: return "L";
        case 2: return "LA";
        case 3: return interpretation == VIPS_INTERPRETATION_LAB ? "other" : "RGB";
        case 4: return interpretation == VIPS_INTERPRETATION_CMYK ? "CMYK" : "RGBA";
        default: return "other";
    }
}

VImage flattenWhite(const VImage& input) {
    VImage image = withoutPaletteMark(input);
    if (!hasAlpha(image)) return image;
    const double white = maxAlpha(image);
    // One background number per colour band: 8-bit RGBA gets three of 255, 16-bit grey with alpha
    // one of 65535. The cast restores the input's format.
    return image.flatten(VImage::option()
                             ->set("background", std::vector<double>(image.bands() - 1, white))
                             ->set("max_alpha", white))
        .cast(image.format());
}

VImage toRGB(const VImage& input) {
    VImage image = withoutPaletteMark(input);
    // Before flattening, because the largest number means white in RGB but full ink in CMYK.
    if (isCMYK(image)) image = cmykToRGB(image);
    image = flattenWhite(image);
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    if (image.bands() > 3) image = image.extract_band(0, VImage::option()->set("n", 3));
    return image.cast(VIPS_FORMAT_UCHAR);
}

VImage toRGBA(const VImage& input) {
    VImage image = withoutPaletteMark(input);
    if (isCMYK(image)) image = cmykToRGB(image);
    if (image.interpretation() != VIPS_INTERPRETATION_sRGB || image.format() != VIPS_FORMAT_UCHAR)
        image = image.colourspace(VIPS_INTERPRETATION_sRGB);
    image = image.cast(VIPS_FORMAT_UCHAR);
    // 255 is opaque only at 8 bits, hence after the cast.
    if (image.bands() == 3) image = image.bandjoin_const({255});
    if (image.bands() > 4) image = image.extract_band(0, VImage::option()->set("n", 4));
    return image;
}

VImage asPalette(const VImage& input) {
    VImage image = input.copy();
    image.set(PALETTE_FIELD, 8);
    return image;
}

}  // namespace vimage
