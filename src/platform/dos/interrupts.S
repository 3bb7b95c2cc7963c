# Interrupt glue: calls of DOS and BIOS services from compiled code, the two
# handlers that DOS calls back (Ctrl-C and critical errors), and unreal mode.
#
# Compiled code keeps DS = ES = SS = the data segment, runs with flat 4 GiB
# limits on them (unreal mode), and relies on the upper halves of all 32-bit
# registers, which 16-bit DOS and BIOS code and the programs resident beside
# it may change. So every call saves all of them, and goes back to unreal mode
# afterwards: a service that switched the processor to protected mode and back
# (a disk cache moving data to extended memory, for one) leaves 64 KiB limits
# behind.
    .code16
    .section .note.GNU-stack, "", @progbits
    .text

# void dos_call_interrupt(uint8_t number, DosRegisters* registers)
# Loads the general registers, DS and ES from *registers, raises the
# interrupt, and stores the registers, DS, ES and FLAGS it leaves back there.
# The layout of DosRegisters is in dos.h.
    .global dos_call_interrupt
dos_call_interrupt:
    pushal
    movb 36(%esp), %al
    movb %al, %cs:interrupt_number
    movl 40(%esp), %esi
    movl 0(%esi), %eax
    movl 4(%esi), %ebx
    movl 8(%esi), %ecx
    movl 12(%esi), %edx
    movl 20(%esi), %edi
    movl 24(%esi), %ebp
    movw 30(%esi), %es
    pushw 28(%esi)
    movl 16(%esi), %esi
    popw %ds
    jmp 1f                         # the changed instruction is fetched afresh
1:  .byte 0xCD                     # int imm8
interrupt_number:
    .byte 0
    pushfw
    pushw %ds
    pushl %esi
    movw %cs:code_data_segment, %si
    movw %si, %ds
    movl 48(%esp), %esi            # registers: behind esi, ds, flags, pushal, return, number
    movl %eax, 0(%esi)
    movl %ebx, 4(%esi)
    movl %ecx, 8(%esi)
    movl %edx, 12(%esi)
    popl 16(%esi)
    movl %edi, 20(%esi)
    movl %ebp, 24(%esi)
    popw 28(%esi)
    movw %es, 30(%esi)
    popw 32(%esi)
    movw %ds, %ax
    movw %ax, %es
    cld
    calll dos_enter_unreal_mode
    popal
    retl

# void dos_prepare_unreal_mode(void): the linear address of the descriptor
# table, which depends on where DOS loaded the program. DS = data segment.
    .global dos_prepare_unreal_mode
dos_prepare_unreal_mode:
    movzwl %cs:code_data_segment, %eax
    shll $4, %eax
    addl $flat_descriptors, %eax
    movl %eax, descriptor_table_base
    retl

# void dos_enter_unreal_mode(void)
# Loads DS, ES, FS, GS and SS once in protected mode with a descriptor of
# base 0 and limit 4 GiB, then returns to real mode and gives them their real
# mode values again: the processor keeps the limits. The stack segment keeps
# a 16-bit stack pointer (the B bit is clear), as DOS and the BIOS expect.
# Interrupts are off while the processor is in protected mode.
    .global dos_enter_unreal_mode
dos_enter_unreal_mode:
    pushfw
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %dx
    cli
    lgdtl descriptor_table
    movl %cr0, %eax
    orb $1, %al
    movl %eax, %cr0
    jmp 1f
1:  movw $8, %cx
    movw %cx, %ds
    movw %cx, %es
    movw %cx, %fs
    movw %cx, %gs
    movw %cx, %ss
    andb $0xFE, %al
    movl %eax, %cr0
    jmp 2f
2:  movw %dx, %ss
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popfw
    retl

# INT 23h, Ctrl-C or Ctrl-Break seen by DOS. DOS calls it with the registers
# of the interrupted call, on the program's stack; DS may be anything the
# call needed. The run ends here: dos_end_on_break does not return.
    .global dos_break_handler
dos_break_handler:
    movw %cs:code_data_segment, %ax
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    cld
    sti
    calll dos_enter_unreal_mode
    calll dos_end_on_break

# INT 24h, a critical error (an open drive door, a write-protected
# diskette): the call that met it fails and returns its error to the
# program, which reports it in its own words. DOS 3.0 and later know "fail".
    .global dos_critical_error_handler
dos_critical_error_handler:
    movb $3, %al
    iret

    .data
    .balign 8
flat_descriptors:
    .quad 0                        # the null descriptor
    .quad 0x008F92000000FFFF       # data, base 0, limit 4 GiB, present, writable
descriptor_table:
    .word 15                       # limit: two descriptors
descriptor_table_base:
    .long 0
