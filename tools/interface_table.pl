#!/usr/bin/perl
# Makes the tables of the plug-in interface hand-over from the one list of
# its names (system/macho/interface.txt) and the kernel's export map (the
# names that the public headers declare):
#   zam_interface.h  one line per listed name, in hand-over order:
#                    ZAM_INTERFACE_ENTRY(group, name, function) for a name
#                    whose function the kernel has, else
#                    ZAM_INTERFACE_ABSENT(group, name); the includer defines
#                    both macros.  Also the counts.
#   zamapi_stubs.S   the framework's forwarding stubs: one jump through its
#                    slot per handed function, under the function's name.
#   zamapi.map       the framework's version script: the stubs, their
#                    setters and "abi_set" in the version node ZAMAPI.
#   perl tools/interface_table.pl LIST EXPORTMAP OUTDIR
# A malformed list (a bad name, a name twice, a group whose count is wrong
# or out of order) stops the build with the line at fault.
use strict;
use warnings;

my ($list, $map, $outdir) = @ARGV;
die "usage: interface_table.pl LIST EXPORTMAP OUTDIR\n" unless defined $outdir;

my %exported;
open(my $mh, '<', $map) or die "$map: $!\n";
while (<$mh>) {
    $exported{$1} = 1 if /^\s+(\w+);\s*$/;
}
close $mh;

my (@groups, %seen, %seenfn);
my $errors = 0;
sub fault { print STDERR "$list:$.: $_[0]\n"; $errors++; }
open(my $lh, '<', $list) or die "$list: $!\n";
while (my $line = <$lh>) {
    chomp $line;
    next if $line =~ /^\s*(#|$)/;
    if ($line =~ /^group\s+(\d+)\s+(\w+)\s+(\d+)\s*$/) {
        fault("group $1 follows group " . scalar(@groups)) if $1 != @groups + 1;
        push @groups, { number => $1, name => $2, count => $3, entries => [] };
        next;
    }
    my ($name, $fn) = split ' ', $line;
    $fn //= $name;
    if (!@groups) { fault("a name before the first group"); next; }
    if ($name !~ /^[A-Za-z0-9_]{3,48}$/ || $fn !~ /^[A-Za-z_][A-Za-z0-9_]*$/ || (split ' ', $line) > 2) {
        fault("not an interface name: '$line'");
        next;
    }
    fault("$name is listed twice") if $seen{$name}++;
    fault("$fn is handed twice") if $seenfn{$fn}++;
    push @{ $groups[-1]{entries} }, { name => $name, fn => $fn };
}
close $lh;
for my $g (@groups) {
    my $n = @{ $g->{entries} };
    if ($n != $g->{count}) {
        print STDERR "$list: group $g->{number} ($g->{name}) has $n names, not $g->{count}\n";
        $errors++;
    }
}
exit 1 if $errors;

my ($total, $handed) = (0, 0);
my $table = "/* Made by tools/interface_table.pl from system/macho/interface.txt. */\n";
my @slots;
for my $g (@groups) {
    for my $e (@{ $g->{entries} }) {
        $total++;
        if ($exported{ $e->{fn} }) {
            $handed++;
            push @slots, $e;
            $table .= "ZAM_INTERFACE_ENTRY($g->{number}, $e->{name}, $e->{fn})\n";
        } else {
            $table .= "ZAM_INTERFACE_ABSENT($g->{number}, $e->{name})\n";
        }
    }
}
my $counts = "/* Made by tools/interface_table.pl from system/macho/interface.txt. */\n"
           . "#define ZAM_INTERFACE_GROUPS " . scalar(@groups) . "\n"
           . "#define ZAM_INTERFACE_LISTED $total\n"
           . "#define ZAM_INTERFACE_HANDED $handed\n";

my $stubs = "/* Made by tools/interface_table.pl from system/macho/interface.txt.\n"
          . " * Each stub jumps through its slot, so that arguments in registers and on\n"
          . " * the stack, variable argument lists included, reach the kernel's\n"
          . " * function as the caller passed them. */\n"
          . "\t.text\n";
for my $i (0 .. $#slots) {
    my $f = $slots[$i]{fn};
    my $off = 8 * $i;
    $stubs .= "\t.globl $f\n\t.type $f, \@function\n\t.p2align 4\n$f:\n"
            . "\tjmp *zamapi_slots+$off(%rip)\n\t.size $f, .-$f\n";
}
$stubs .= "\t.section .note.GNU-stack,\"\",\@progbits\n";

my $vers = "ZAMAPI {\n  global:\n    abi_set;\n";
$vers .= "    $_->{fn};\n    fset_$_->{name};\n" for @slots;
$vers .= "  local: *;\n};\n";

sub put {
    my ($file, $text) = @_;
    my $path = "$outdir/$file";
    if (open(my $in, '<', $path)) {
        local $/;
        my $old = <$in>;
        close $in;
        return if defined $old && $old eq $text;
    }
    open(my $o, '>', "$path.tmp") or die "$path: $!\n";
    print $o $text;
    close $o;
    rename("$path.tmp", $path) or die "$path: $!\n";
}
put("zam_interface.h", $table);
put("zam_interface_counts.h", $counts);
put("zamapi_stubs.S", $stubs);
put("zamapi.map", $vers);
