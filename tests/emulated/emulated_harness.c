// Runs every instance of a module of emulated operations (zt_run_case, emulated_case_module.h)
// on each of its input blocks and writes the output records, for targets whose code runs in
// another process (under qemu-user):
//
//   emulated_harness INPUTS OUTPUTS
//
// INPUTS: "ZTEM", the instance count, the sets per instance, the block count (32-bit words),
// each instance's input class, then the blocks. OUTPUTS: one record per instance and set.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kBlockBytes = 640, kRecordBytes = 64 };

void zt_run_case(int32_t index, const unsigned char *in, unsigned char *out);

static unsigned char *ReadAll(const char *path, size_t *size) {
  FILE *file = fopen(path, "rb");
  if (!file)
    return NULL;
  fseek(file, 0, SEEK_END);
  *size = (size_t)ftell(file);
  fseek(file, 0, SEEK_SET);
  unsigned char *data = malloc(*size);
  if (data && fread(data, 1, *size, file) != *size) {
    free(data);
    data = NULL;
  }
  fclose(file);
  return data;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s INPUTS OUTPUTS\n", argv[0]);
    return 2;
  }
  size_t size = 0;
  unsigned char *file = ReadAll(argv[1], &size);
  uint32_t header[4];
  if (!file || size < sizeof header) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  memcpy(header, file, sizeof header);
  const uint32_t instances = header[1], sets = header[2], blockCount = header[3];
  const unsigned char *classes = file + sizeof header;
  const unsigned char *source = classes + 4 * (size_t)instances;
  if (header[0] != 0x4d45545au || source + (size_t)blockCount * kBlockBytes > file + size) {
    fprintf(stderr, "%s is not an input file\n", argv[1]);
    return 2;
  }
  // The blocks and records are 64-byte aligned, as the reference saw them.
  unsigned char *blocks = aligned_alloc(64, (size_t)blockCount * kBlockBytes);
  const size_t outputBytes = (size_t)instances * sets * kRecordBytes;
  unsigned char *outputs = aligned_alloc(64, outputBytes);
  if (!blocks || !outputs)
    return 2;
  memcpy(blocks, source, (size_t)blockCount * kBlockBytes);
  memset(outputs, 0, outputBytes);
  for (uint32_t i = 0; i < instances; ++i) {
    uint32_t inputClass;
    memcpy(&inputClass, classes + 4 * (size_t)i, 4);
    for (uint32_t set = 0; set < sets; ++set)
      zt_run_case((int32_t)i, blocks + ((size_t)inputClass * sets + set) * kBlockBytes,
                  outputs + ((size_t)i * sets + set) * kRecordBytes);
  }
  FILE *out = fopen(argv[2], "wb");
  if (!out || fwrite(outputs, 1, outputBytes, out) != outputBytes)
    return 2;
  fclose(out);
  printf("ran %u instances on %u input sets\n", instances, sets);
  return 0;
}
