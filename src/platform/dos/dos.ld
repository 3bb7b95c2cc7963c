/* REPRODSK.EXE: an MZ executable of two segments, laid out as
 *
 *   file offset 0      the MZ header (32 bytes, no relocations)
 *   then               the code segment: .text, at offset 0 of CS
 *   then               the data segment: 16 zero bytes, .rodata, .data,
 *                      at offset 0 of DS = SS = ES
 *   in memory only     .bss and the stack, behind .data in the same segment
 *
 * Both segments start at address 0, so the sections overlap in VMA (the link
 * runs with --no-check-sections); the file is laid out by LMA. The loader
 * puts SS:SP at the data segment and the top of the stack, which is how the
 * start-up finds its data without a relocation. The 16 zero bytes keep every
 * object of the data segment off address 0, which is the null pointer.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

HEADER_SIZE = 32;
STACK_SIZE = 8192;
SEGMENT_LIMIT = 0x10000;

SECTIONS
{
  .header 0 : AT(0)
  {
    SHORT(0x5A4D)                          /* "MZ" */
    SHORT(__file_size % 512)               /* bytes in the last page */
    SHORT((__file_size + 511) / 512)       /* pages of 512 bytes */
    SHORT(0)                               /* relocations */
    SHORT(HEADER_SIZE / 16)                /* header paragraphs */
    SHORT(__extra_paragraphs)              /* .bss and stack behind the image */
    SHORT(__extra_paragraphs)              /* and no more: the rest stays free */
    SHORT(__code_size / 16)                /* SS, relative to the image */
    SHORT(__stack_top)                     /* SP */
    SHORT(0)                               /* checksum */
    SHORT(_start)                          /* IP */
    SHORT(0)                               /* CS, relative to the image */
    SHORT(0x1C)                            /* relocation table */
    SHORT(0)                               /* overlay */
    LONG(0)
  }

  .text 0 : AT(HEADER_SIZE)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
    *(.text_variables)
    . = ALIGN(16);
  }
  __code_size = SIZEOF(.text);

  .data 0 : AT(HEADER_SIZE + __code_size)
  {
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    /* Constructors would need a C++ runtime, which this program has not. */
    __constructors = .;
    KEEP(*(.init_array .init_array.* .ctors .ctors.*))
    __constructors_end = .;
    . = ALIGN(16);
  }
  __data_size = SIZEOF(.data);
  __file_size = HEADER_SIZE + __code_size + __data_size;

  .bss __data_size (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __stack_top = __bss_end + STACK_SIZE;
  __extra_paragraphs = (__stack_top - __data_size) / 16;
  /* Paragraphs from the start of the data segment to the top of the stack. */
  __data_paragraphs = __stack_top / 16;

  ASSERT(__code_size <= SEGMENT_LIMIT, "the code segment passes 64 KiB")
  ASSERT(__stack_top < SEGMENT_LIMIT, "data and stack pass 64 KiB")
  ASSERT(__constructors == __constructors_end, "static constructors are not supported")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) *(.dtors*) }
}
