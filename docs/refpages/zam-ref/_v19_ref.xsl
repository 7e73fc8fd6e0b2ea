<?xml version="1.0" encoding="utf-8"?>
<!-- A reference page as an XHTML page: digest and description, arguments,
     messages, attributes and related pages. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
	<xsl:import href="../../_v19_common.xsl" />
	<xsl:output method="html" encoding="utf-8" />
	<xsl:template match="/v19object">
		<html>
			<head>
				<title><xsl:value-of select="@name" /> Reference</title>
				<link rel="stylesheet" href="../../_v19_common.css" type="text/css" />
			</head>
			<body>
				<div class="basestyle">
					<div class="header1"><xsl:value-of select="@name" /></div>
					<div class="digest"><xsl:apply-templates select="digest" /></div>
					<div class="bodytext"><xsl:apply-templates select="description" /></div>
					<xsl:apply-templates select="objarglist" />
					<xsl:apply-templates select="methodlist" />
					<xsl:apply-templates select="attributelist" />
					<xsl:apply-templates select="seealsolist" />
				</div>
			</body>
		</html>
	</xsl:template>
	<xsl:template match="objarglist[objarg]">
		<div class="header2">Arguments</div>
		<table class="reftable">
			<xsl:for-each select="objarg">
				<tr>
					<td><span class="itemname"><xsl:value-of select="@name" /></span>
						<xsl:text> </xsl:text><span class="argtype">[<xsl:value-of select="@type" />]</span>
						<xsl:if test="@optional = '1'"><i> (optional)</i></xsl:if></td>
					<td><xsl:apply-templates select="digest" /><br /><xsl:apply-templates select="description" /></td>
				</tr>
			</xsl:for-each>
		</table>
	</xsl:template>
	<xsl:template match="methodlist[method]">
		<div class="header2">Messages</div>
		<table class="reftable">
			<xsl:for-each select="method">
				<tr>
					<td><span class="itemname"><xsl:value-of select="@name" /></span>
						<xsl:for-each select="arglist/arg">
							<xsl:text> </xsl:text><span class="argtype"><xsl:value-of select="@name" />
							[<xsl:value-of select="@type" />]</span>
						</xsl:for-each></td>
					<td><xsl:apply-templates select="digest" /><br /><xsl:apply-templates select="description" /></td>
				</tr>
			</xsl:for-each>
		</table>
	</xsl:template>
	<xsl:template match="attributelist[attribute]">
		<div class="header2">Attributes</div>
		<table class="reftable">
			<xsl:for-each select="attribute">
				<tr>
					<td><span class="itemname"><xsl:value-of select="@name" /></span>
						<xsl:text> </xsl:text><span class="argtype">[<xsl:value-of select="@type" />]</span></td>
					<td><xsl:apply-templates select="digest" /><br /><xsl:apply-templates select="description" /></td>
				</tr>
			</xsl:for-each>
		</table>
	</xsl:template>
	<xsl:template match="seealsolist[seealso]">
		<div class="header2">See Also</div>
		<ul>
			<xsl:for-each select="seealso">
				<li><a href="{@name}.zamref.xml"><xsl:value-of select="@name" /></a></li>
			</xsl:for-each>
		</ul>
	</xsl:template>
	<xsl:template match="digest|description"><xsl:apply-templates /></xsl:template>
	<xsl:template match="objarglist|methodlist|attributelist|seealsolist" />
</xsl:stylesheet>
