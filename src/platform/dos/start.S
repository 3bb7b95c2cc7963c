# Start-up of REPRODSK.EXE, before any compiled code runs.
#
# The loader leaves DS = ES = the program segment prefix and SS:SP at the top
# of the stack in the data segment (see dos.ld). This code checks that the
# processor can run the program at all (a 386 or later, in real mode rather
# than virtual-8086 mode), using only 8086 instructions until it knows; then it
# points DS and ES at the data segment, clears .bss, gives back the memory
# behind the stack, makes the stack pointer a clean 32-bit value, switches the
# data segments to flat 4 GiB limits (unreal mode) and calls main.
    .code16
    .section .note.GNU-stack, "", @progbits

    .section .text.start, "ax"
    .global _start
_start:
    movw %ss, %ax
    movw %ax, %ds
    movw %es, %bx                  # the program segment prefix

    # On an 8086 or 80186 bits 12-15 of FLAGS cannot be cleared; on a 286 in
    # real mode bits 12-14 cannot be set.
    pushfw
    popw %si
    movw %si, %cx
    andw $0x0FFF, %cx
    pushw %cx
    popfw
    pushfw
    popw %cx
    andw $0xF000, %cx
    cmpw $0xF000, %cx
    je not_a_386
    movw %si, %cx
    orw $0x7000, %cx
    pushw %cx
    popfw
    pushfw
    popw %cx
    pushw %si
    popfw
    testw $0x7000, %cx
    jz not_a_386

    # In virtual-8086 mode (a memory manager runs DOS as a task) the
    # protection-enable bit of the machine status word reads as set, and the
    # switch to flat segment limits would fault.
    smsw %cx
    testb $1, %cl
    jnz in_virtual_8086_mode

    # .bss is cleared with ES = DS = the data segment.
    movw %ax, %es
    cld
    xorl %eax, %eax
    movl $__bss_start, %edi
    movl $__bss_end, %ecx
    subl %edi, %ecx
    addr32 rep stosb

    movw %ds, %ax
    movw %ax, dos_data_segment
    movw %ax, %cs:code_data_segment
    movw %bx, dos_psp_segment
    movw %cs, dos_code_segment

    # Keep only the memory up to the top of the stack; the rest is what the
    # program's DOS memory blocks come from.
    subw %bx, %ax
    addw $__data_paragraphs, %ax
    pushw %es
    movw %bx, %es
    movw %ax, %bx
    movb $0x4A, %ah
    int $0x21
    popw %es

    # The stack pointer is used as ESP by compiled code: its upper half must
    # be zero.
    movzwl %sp, %esp
    xorl %ebp, %ebp
    calll dos_prepare_unreal_mode
    calll dos_enter_unreal_mode

    pushl $0                       # argv: the platform reads the PSP itself
    pushl $0                       # argc
    calll main
    movb $0x4C, %ah
    int $0x21

not_a_386:
    movw $message_not_386, %dx
    movw $message_not_386_end - message_not_386, %cx
    jmp refuse_start
in_virtual_8086_mode:
    movw $message_v86, %dx
    movw $message_v86_end - message_v86, %cx
refuse_start:
    movw $2, %bx                   # standard error
    movb $0x40, %ah
    int $0x21
    movw $0x4C01, %ax
    int $0x21

# The data segment, for the interrupt handlers: where DS and ES may hold
# anything when they are entered, CS is known.
    .section .text_variables, "ax"
    .global code_data_segment
code_data_segment:
    .word 0

    .section .rodata
message_not_386:
    .ascii "This program needs a 386 or later processor.\r\n"
message_not_386_end:
message_v86:
    .ascii "This program cannot run in virtual 8086 mode: start DOS without its memory manager (such as EMM386).\r\n"
message_v86_end:

    .data
    .global dos_data_segment, dos_psp_segment, dos_code_segment
dos_data_segment:
    .word 0
dos_psp_segment:
    .word 0
dos_code_segment:
    .word 0
