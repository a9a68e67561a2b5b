// SPDX-License-Identifier: GPL-3.0-or-later
// Every text that the jobs and the window's handlers show to the user: message titles, message
// texts and status bar texts. The window, the CLI and the tests use these constants so that the
// wording lives in one place.
#pragma once

namespace corvane {

// Message box titles.
inline constexpr char kTitleError[] = "Error";
inline constexpr char kTitleNotice[] = "Notice";
inline constexpr char kTitleAdvice[] = "Advice";

// Status bar texts (field 0), in the order the jobs show them.
inline constexpr char kStatusReady[] = "Ready...";
inline constexpr char kStatusEncrypting[] = "Encrypting data...";
inline constexpr char kStatusSteganographing[] = "Steganographing...";
inline constexpr char kStatusEncodingImage[] = "Encoding image...";
inline constexpr char kStatusDesteganographing[] = "De-steganographing...";
inline constexpr char kStatusDecrypting[] = "Decrypting data...";
inline constexpr char kStatusUncompressing[] = "Uncompressing data...";
inline constexpr char kStatusWritingOutput[] = "Writing to output...";
// A job the user stopped.
inline constexpr char kStatusCancelled[] = "Cancelled; nothing was written.";
// The window's work beside the jobs: a large image read off its thread, the advice worked out,
// and the finished encode's picture analyzed.
inline constexpr char kStatusLoading[] = "Loading...";
inline constexpr char kStatusAdvising[] = "Working out the advice...";
inline constexpr char kStatusMeasuring[] = "Measuring how noticeable the image is...";

// Checks run before a job starts (validate_job_settings).
inline constexpr char kMessageKeyTooShort[] =
    "When encryption is enabled, a key of at least 8 characters is required.";
inline constexpr char kMessageIvTooShort[] =
    "When Cypher-block chaining is enabled, an initialization vector of at least 8 characters "
    "is required.";

// The compression step (prepare_compressed_data).
inline constexpr char kMessageCompressionFailed[] =
    "Compression failed, please untick this option for this data\r\nCompression might have "
    "failed because the data was already compressed (e.g. a zip file, rar file or JPEG image)";

// Either job, when memory runs out anywhere (a failed 32-bit conversion included).
inline constexpr char kMessageNoMemory[] = "Not enough memory for this image and data.";
// Either job, stopped by the user (Ctrl-C, closing the window).
inline constexpr char kMessageInterrupted[] = "Interrupted; nothing was written.";

// Encode job.
inline constexpr char kMessageImageTooSmall[] = "The image is too small to hold data in this mode.";
inline constexpr char kMessageIconNotConverted[] =
    "An icon holds data only once it is converted to a 32-bit image; turn the conversion on. "
    "Nothing was saved.";
inline constexpr char kMessageEmbedFailed[] =
    "The image's pixels could not be opened to hide the data in. Nothing was saved.";
inline constexpr char kMessageSaveFailed[] =
    "The output image could not be saved. Check that its folder exists, that it can be "
    "written and that the disk is not full.";
inline constexpr char kMessagePayloadTooBig[] =
    "The data is too big for this image with these settings. Nothing was saved.";
inline constexpr char kMessageEncryptionFailed[] =
    "The data could not be encrypted. Nothing was saved.";
inline constexpr char kMessageBmpLosesAlpha[] =
    "A BMP file does not keep the alpha channel that this image would hide data in, so the data "
    "could not be decoded from it. Choose PNG, or untick \"Use alpha\". Nothing was saved.";
// The summary's warning for the same case, before Encode is pressed; also Encode's tooltip.
inline constexpr char kSummaryBmpLosesAlpha[] =
    "BMP keeps no alpha: choose PNG or untick Use alpha";
inline constexpr char kMessageOutputIsCarrier[] =
    "The output file is the carrier image, which encoding would overwrite. Nothing was written.";
inline constexpr char kMessageOutputExtension[] =
    "The output name must end in .png or .bmp: its extension decides the image format. Nothing "
    "was written.";
inline constexpr char kMessageNothingToEncode[] =
    "Choose an image and a data file before encoding.";

// The strong mode.
inline constexpr char kMessagePassphraseMissing[] =
    "The strong mode needs a passphrase: enter one in the key field.";
// The same for corvane-cli, which has no key field.
inline constexpr char kMessagePassphraseMissingCli[] =
    "The strong mode needs a passphrase. Give a passphrase with --key-file, --key-env or at the "
    "prompt.";
inline constexpr char kMessageStrongNotOpened[] =
    "No hidden data could be opened with this passphrase.";
inline constexpr char kMessageStrongKeyFailed[] =
    "Not enough memory for this image and data.\nThe key is derived from the passphrase with "
    "256 MiB of memory. Nothing was written.";
inline constexpr char kMessageStrongDamaged[] =
    "The passphrase is right, but the image has been changed since it was made; the hidden data "
    "cannot be recovered.";
inline constexpr char kMessageStrongPalette[] =
    "The strong mode cannot use a palette image: a changed colour would be a new palette entry or "
    "a colour the palette does not have. Use a true-colour or 8-bit gray PNG, or the default "
    "format.";
inline constexpr char kMessageStrongDeepSamples[] =
    "The strong mode cannot use an image of 16 bits per sample: it would come out at 8 bits, which "
    "gives it away. Use an 8-bit picture.";
inline constexpr char kMessageStrongShallowSamples[] =
    "The strong mode cannot use an image of fewer than 8 bits per sample (1, 2 or 4 bits): every "
    "change would stand out. Use an 8-bit gray or colour picture.";
inline constexpr char kMessageStrongColourKey[] =
    "The strong mode cannot use a PNG whose transparency is one key colour: a change could make "
    "a pixel transparent. Use a picture with a full alpha channel or none.";
inline constexpr char kMessageStrongBmpDepth[] =
    "The strong mode keeps a BMP at its depth, and it takes only 24-bit BMP files (16- and 32-bit "
    "ones are not kept exactly). Save the picture as a 24-bit BMP or a PNG first.";
inline constexpr char kMessageStrongIcon[] =
    "The strong mode writes a picture of the carrier's own kind, and it cannot write icons. Save "
    "the icon's picture as a PNG first.";
inline constexpr char kMessageStrongGrayNeedsPng[] =
    "A gray picture stays gray only as PNG: choose PNG as the output format for the strong mode.";
inline constexpr char kMessageStrongUnusable[] =
    "The strong mode needs a picture of at least 16 pixels on each side and 8192 colour values "
    "(for example 91 x 91 gray or 53 x 53 colour).";
inline constexpr char kWarningStrongLossyCarrier[] =
    "This picture was stored as JPEG (or lossy JPEG 2000): changes to a decoded JPEG stand out to "
    "the JPEG compatibility attack. Use a picture never stored as JPEG.";
inline constexpr char kWarningStrongJpegPixels[] =
    "This picture's pixels show that it was saved as JPEG before: changes to a decoded JPEG stand "
    "out to the JPEG compatibility attack. Use a picture never stored as JPEG.";

// Decode job.
inline constexpr char kMessageNoSteganography[] = "No steganography found.";
inline constexpr char kMessageMalformedData[] =
    "Malformed data found, will write the data that we have!";
inline constexpr char kMessageAllocationError[] =
    "Memory allocation error, will write the data that we have!";
inline constexpr char kMessageDecompressionError[] =
    "Decompression error, will write the data that we have!";
inline constexpr char kMessageWrongCipherSettings[] =
    "The data could not be decrypted with these settings: the key, IV, strength or mode differ "
    "from those used to encode it. Nothing was written.";
inline constexpr char kMessageOutputIsImage[] =
    "The output file is the image being decoded; choose another output file. Nothing was "
    "written.";
inline constexpr char kMessageCannotOpenOutput[] = "Could not open output file for writing.";
inline constexpr char kMessageWriteFailed[] =
    "The output file could not be written completely (is the disk full?). Nothing was written "
    "and an existing file of that name was left as it was.";

// Browse handlers.
inline constexpr char kMessageImageLoadFailed[] =
    "This image file could not be loaded, it might be a format which is not supported.";
inline constexpr char kMessageDataReadFailed[] = "Selected file could not be read.";
inline constexpr char kMessageDataEmpty[] = "File size must be larger than 0 bytes";
inline constexpr char kMessageDataTooLarge[] =
    "Selected file is too large: data files of up to 1.00 GiB can be hidden.";

// Task control and advice.
inline constexpr char kMessageNoBrowser[] =
    "No web browser could be opened. The address to copy into one is:\r\n";
inline constexpr char kMessageBusy[] = "Please wait until the current task is finished";
inline constexpr char kMessageAdviceFailed[] =
    "Could not calculate the best possible fit, data-file is too large to fit at all.";
inline constexpr char kMessageAdviceImageTooSmall[] =
    "Could not calculate the best possible fit, the image is too small to hold any data (it "
    "needs at least 256 pixels).";
inline constexpr char kAdviceText[] =
    "These settings best suited the selected image and data. Press apply to use these "
    "settings. Press cancel to ignore settings. You can customize the settings according to "
    "your preferences after you click apply.";

}  // namespace corvane
