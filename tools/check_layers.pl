#!/usr/bin/env perl
# Fails when a source includes a private header of a folder of a higher
# layer than its own, unless the layer table allows that pair, and when a
# folder holding sources has no place in the table.  Each fault is printed
# as "file: includes header (...)".
#   tools/check_layers.pl SOURCE_ROOT LAYER_TABLE
use strict;
use warnings;
use File::Find;

@ARGV == 2 or die "usage: $0 SOURCE_ROOT LAYER_TABLE\n";
my ($root, $table) = @ARGV;
$root =~ s{/+$}{};

my (%rank, @allow, %outside);
my $layer = 0;
open(my $t, '<', $table) or die "$table: $!\n";
while (my $line = <$t>) {
    $line =~ s/#.*//;
    my @w = split ' ', $line;
    next unless @w;
    my $kind = shift @w;
    if ($kind eq 'layer') {
        $rank{$_} = $layer for @w;
        $layer++;
    } elsif ($kind eq 'allow' && @w == 2) {
        push @allow, [map { glob_re($_) } @w];
    } elsif ($kind eq 'outside') {
        $outside{$_} = 1 for @w;
    } else {
        die "$table:$.: not a layer, allow or outside line\n";
    }
}
close $t;

# A pattern in which * matches anything, as an anchored expression.
sub glob_re {
    my ($g) = @_;
    return qr/^\Q$g\E(?:\/.*)?$/ unless $g =~ /\*/;
    my $re = join '.*', map { quotemeta } split /\*/, $g, -1;
    return qr/^$re$/;
}

# The folder of the table a root-relative path lies in (the longest name
# that matches), or undef.
sub folder_of {
    my ($path) = @_;
    my @parts = split m{/}, $path;
    for (my $n = @parts - 1; $n >= 1; $n--) {
        my $f = join '/', @parts[0 .. $n - 1];
        return $f if exists $rank{$f};
    }
    return undef;
}

# Removes "." and ".." from a relative path; undef when it leaves the root.
sub tidy {
    my @out;
    for my $p (split m{/}, $_[0]) {
        next if $p eq '' || $p eq '.';
        if ($p eq '..') { return undef unless @out; pop @out; next; }
        push @out, $p;
    }
    return join '/', @out;
}

my $source = qr/\.(?:c|cc|cpp|cxx|h|hh|hpp|mm|m|inl)$/;
my @faults;
my %stray;
opendir(my $d, $root) or die "$root: $!\n";
my @tops = sort grep { !/^\./ && !/^build/ && -d "$root/$_" && !$outside{$_} } readdir $d;
closedir $d;

for my $top (@tops) {
    my @files;
    find({no_chdir => 1, wanted => sub {
        if (-d $_ && m{/(?:\.[^/]*|build[^/]*)$}) { $File::Find::prune = 1; return; }
        push @files, $_ if -f $_ && /$source/;
    }}, "$root/$top");
    for my $abs (sort @files) {
        (my $file = $abs) =~ s{^\Q$root\E/}{};
        my $from = folder_of($file);
        unless (defined $from) {
            $stray{$top} //= $file;
            next;
        }
        (my $dir = $file) =~ s{/[^/]*$}{};
        open(my $in, '<', $abs) or die "$abs: $!\n";
        while (my $line = <$in>) {
            next unless $line =~ /^\s*#\s*include\s*[<"]([^">]+)[">]/;
            my $inc = $1;
            # A path from the root, or one beside the including file.
            my $hdr;
            if (defined folder_of($inc) && -e "$root/$inc") {
                $hdr = $inc;
            } elsif (-e "$root/$dir/$inc") {
                $hdr = tidy("$dir/$inc");
            } elsif (defined folder_of($inc)) {
                $hdr = $inc;
            }
            next unless defined $hdr;
            my $to = folder_of($hdr);
            next unless defined $to && $to ne $from && $rank{$to} > $rank{$from};
            next if grep { $file =~ $_->[0] && $hdr =~ $_->[1] } @allow;
            push @faults, "$file: includes $hdr (private to $to, a layer above $from)";
        }
        close $in;
    }
}
for my $top (sort keys %stray) {
    push @faults, "$stray{$top}: $top/ has no layer in $table";
}

if (@faults) {
    print "$_\n" for @faults;
    exit 1;
}
print "include layers: no source includes a private header of a higher layer\n";
exit 0;
